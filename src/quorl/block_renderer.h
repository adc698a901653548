#pragma once
// quorl::BlockRenderer: turns one block of the render copy of a scene into
// the render output block: every playing source placed in the spherical-
// harmonic sound field (mono sources as plane waves from their direction,
// multichannel sources on fixed speaker layouts), every effect slot run, the
// layout buses mixed into the field and the listener gain applied.
//
// Layout buses hold sound tied to a fixed speaker arrangement around the
// listener (multichannel buffers, B-Format buffers, effects with speaker-
// format outputs). Keys: 1 two-dimensional B-Format, 2 three-dimensional
// B-Format, 3..10 the standard arrays (vell3::array::ArrayType values), so
// a multichannel buffer's array type is its key.
//
// Threads: built, used and destroyed on the render thread; renderBlock takes
// no lock. One renderer per pass of the render thread's set-up, so effect
// states are rebuilt from their parameters after every restart.

#include <cstdint>
#include <map>
#include <sstream>

#include "math/block_ops_dispatch.h"
#include "math/bus.h"
#include "math/float_tuple_vector.h"
#include "math/generic_matrix.h"
#include "math/generic_vector.h"
#include "math/sinc_dot.h"
#include "quorl/context_parameters.h"
#include "quorl/effect_processor.h"
#include "quorl/gain_smoother.h"
#include "quorl/listener_rotation.h"
#include "quorl/ramped_mix.h"
#include "quorl/render_output_block.h"
#include "slib/log.h"
#include "slib/thread_pool.h"
#include "vell3core/array/array.h"
#include "vell3core/config/quorl_config.h"
#include "vell3core/encoding/order_gain_table.h"
#include "vell3core/gf/filter_tables.h"

namespace quorl {

struct LayoutBus {
    hcml::ac::Bus input;        // a multichannel source's resampled channels
    hcml::ac::Bus staging;      // the same after its filter (and turn, for B-Format)
    hcml::ac::Bus accumulator;  // everything for this layout in the current block
    // One row per accumulator channel, one column per sound-field channel.
    hcml::GenericMatrix<float> matrix;
    bool written = false;  // the accumulator holds signal of the current block
};

class BlockRenderer {
public:
    // Builds the standard arrays, the layout buses, the buffers and the filter
    // tables for `outputRate` (Hz), with `settings`' Order (1..5) and SRC,
    // `filterOrder` (1 or 2) for filters of slope 0, `blockSize` frames. Starts
    // the worker thread offered to effect states. `log` (the render thread's
    // verbose log) must outlive the renderer. Throws slib::OutOfMemoryException,
    // slib::BadDataException "Array not present." when a standard array is
    // missing, slib::BadParameterException for an Order outside 1..5.
    BlockRenderer(double outputRate, const vell3::QuorlConfig& settings, std::int32_t filterOrder,
                  std::int32_t blockSize, slib::Log* log);
    // Stops and joins the worker, then frees everything.
    ~BlockRenderer();
    BlockRenderer(const BlockRenderer&) = delete;
    BlockRenderer& operator=(const BlockRenderer&) = delete;

    // Renders one block of `scene` (merged by the caller) into `output`, whose
    // sound field has channelCount channels and whose buffers have blockSize
    // frames. Flush-to-zero for the call. Throws slib::OutOfMemoryException
    // (effect states, slot buses) and slib::IntegrityFailureException for
    // states that no valid scene reaches; both end the render thread.
    void renderBlock(RenderContextParameters& scene, RenderOutputBlock& output);

    // Starts a diagnostics block: sets the flag and writes "Diagnostics:".
    void beginDiagnostics();
    // After a diagnostics block: clears the flag, appends the state dump of
    // the last rendered scene and writes the whole text to `log` as one
    // information line; the text is emptied.
    void flushDiagnostics(slib::Log& log);

    // The mixing form in use, chosen at construction from the processor's
    // features; benchmarks and tests may choose another one.
    const MixOps& mixOps() const noexcept { return *mix; }
    void setMixOps(const MixOps& ops) noexcept { mix = &ops; }
    std::int32_t getChannelCount() const noexcept { return channelCount; }

    // Which sound-field channels anything after the renderer reads: bit c for
    // ACN channel c (bits from channelCount up are ignored, and the getter
    // gives them as 0). Direct paths, horizontal encodes, layout buses, the
    // anti-denormal offsets and the listener gain skip the other channels,
    // whose samples no one looks at; sends to effects are not masked. The
    // kept channels come out exactly as they would with every channel kept.
    // A skipped channel starts every block cleared, so it holds only what
    // effects (and the end of a gain ramp after a mask change) wrote into it
    // in that block. All channels by default.
    void setFieldChannelMask(std::uint64_t mask) noexcept;
    std::uint64_t fieldChannelMask() const noexcept { return fieldMask; }
    const ListenerBasis& getListenerBasis() const noexcept { return listenerBasis; }
    const LayoutBus& layoutBus(int key) const { return layoutBuses.at(key); }
    // What the sources sent to slot `index` (0-based) in the last block.
    const hcml::ac::Bus& slotInputBus(std::uint32_t index) const { return slotInputBuses[index]; }

    // Cumulative time per stage, filled only while `profile` is set (for the
    // benchmark's breakdown); nanoseconds.
    struct StageTimes {
        double reader = 0;
        double gains = 0;
        double filters = 0;
        double mixing = 0;
    };
    bool profile = false;
    StageTimes stageTimes;

    // Public for the render thread and the tests.
    bool diagnostics = false;
    // Sends to mono and first-order slot inputs wait in groups of up to
    // kMaxMixGroup; false: each is added on its own (the same samples; the
    // tests compare both).
    bool groupSends = true;
    std::ostringstream diagnosticsText;

private:
    void renderMonoSource(std::uint32_t index);
    // Ask the cache for what rendering a source reads first: its records,
    // then what they point to (see renderSources).
    static void prefetchSourceRecords(const Source& source,
                                      const SourceRendererState& state) noexcept;
    void prefetchSourceData(const Source& source, const SourceRendererState& state) const noexcept;
    void renderMultichannelSource(std::uint32_t index);
    void syncEffectSlots(std::uint32_t frames);
    // Every playing source into the field, its sends and the layout buses.
    void renderSources();
    void runEffectSlots();
    void mixLayoutBuses();
    void addLayoutToField(LayoutBus& bus);
    void writeStateDump();
    void writeSlotIssue(std::uint32_t slot, bool inputOkay, bool okayBefore, bool okayAfter);
    void encodeHorizontal(const float* samples, float azimuth);
    // Mixes the pending direct paths into the field as one group.
    void flushPendingMixes() noexcept;
    void flushPendingSends() noexcept;
    // Sets the targets of the field channels outside the mask to 0, which
    // the mix skips.
    void dropMaskedTargets(float* targets) const noexcept;

    slib::Log* log;
    bool sse;
    bool sse2;
    std::map<int, LayoutBus> layoutBuses;
    // Some layout bus was written this block: most blocks write none, and
    // then the mix does not walk the map (its nodes are cold after a wait).
    bool anyLayoutBusWritten = false;
    double outputRate;
    std::int32_t blockSize;
    vell3::QuorlConfig settings;
    vell3::array::ArraySet arraySet;
    std::int32_t filterOrder;
    std::int32_t channelCount;
    // The field channel mask and the channels it keeps and drops, ascending.
    std::uint64_t fieldMask = 0;
    std::uint32_t keptChannels[36];
    std::uint32_t keptCount = 0;
    std::uint32_t droppedChannels[36];
    std::uint32_t droppedCount = 0;
    RenderContextParameters* scene = nullptr;
    RenderOutputBlock* output = nullptr;
    hcml::FloatTupleVector filteredBuffer;
    hcml::GenericVector<EffectStatePtr, 0> effectStates;
    hcml::GenericVector<hcml::ac::Bus, 0> slotInputBuses;
    ListenerBasis listenerBasis;
    vell3::gf::FilterTables filterTables;
    vell3::OrderGainTable orderGains;
    GainSmoother busSmoother;
    GainSmoother lfeSmoother;
    GainSmoother dialogueSmoother;
    slib::ThreadPool<slib::TaskPtr> threadPool;
    const hcml::BlockOps* blockOps;
    const hcml::SincDotOps* sincDot;
    const MixOps* mix;
    hcml::FloatTupleVector sumBuffer;  // a multichannel source's channel sum for its sends
    // The last usable orientation of each B-Format source, by source index:
    // a degenerate at/up pair keeps it.
    hcml::GenericVector<ListenerBasis> sourceBases;
    // Direct paths of mono sources filtered but not yet mixed into the field
    // (mixed by flushPendingMixes, in source order, before anything else is
    // added to the field).
    struct PendingMix {
        hcml::FloatTupleVector samples;  // the filtered block
        float targets[36];
        SourceFilterState* state;
    };
    PendingMix pendingMixes[kMaxMixGroup];
    std::uint32_t pendingCount = 0;
    // Sends of mono sources to one slot with a mono or first-order input,
    // filtered but not yet added to the slot's bus (by flushPendingSends, in
    // source order, before anything else is added to a slot bus).
    struct PendingSend {
        hcml::FloatTupleVector samples;  // the filtered block
        float targets[4];
        float reached[4];
    };
    PendingSend pendingSends[kMaxMixGroup];
    std::uint32_t pendingSendCount = 0;
    std::uint32_t pendingSendSlot = 0;
    std::uint32_t pendingSendChannels = 0;
};

}  // namespace quorl
