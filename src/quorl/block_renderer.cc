/*
 * Renders a block by letting sources, effects and speaker layouts add into one sound field in a
 * fixed order. Effect slots are matched with the scene first, because sources then add their sends
 * to the slot input buses; the effects read those buses afterwards and write to the field, a
 * layout accumulator, or the LFE or dialogue output. Layout accumulators are folded into the field
 * last, and the listener gain is applied to the result. The scene and output pointers, the
 * listener basis and the written flags are shared state that renderBlock sets up before its
 * helpers read them.
 */
#include "quorl/block_renderer.h"

#include <chrono>
#include <cstddef>
#include <locale>

#include "math/flush_to_zero_guard.h"
#include "quorl/fx/reverb_state.h"
#include "quorl/spatialisation.h"
#include "slib/exceptions.h"
#include "slib/stage_profile.h"

namespace quorl {

namespace {

// W of the engine's B-Format is stored 3 dB down: 2 sqrt(2 pi).
constexpr float kBFormatW = 5.0132565f;
// Numerically 2 sqrt(3 pi); the sign for each axis is applied in fillBFormatMatrix.
constexpr float kFirstOrder = 6.1399603f;

constexpr int kMonoKey = vell3::array::Mono;
constexpr int kFrontKey = vell3::array::Front;
constexpr int kStereoKey = vell3::array::Stereo;
constexpr int kSurround51Key = vell3::array::Surround51;
constexpr int kSurround71Key = vell3::array::Surround71;
constexpr int kQuadKey = vell3::array::Quad;

// Rows are B-Format channels starting with W, columns are sound-field channels in ACN order, which
// is why rows 1, 2 and 3 land in columns 3, 1 and 2. Column 3 must exist, so `channels` has to be
// at least 4, which Order 1 already gives. Columns above 3 stay 0, and addLayoutToField skips
// them.
void fillBFormatMatrix(hcml::GenericMatrix<float>& matrix, std::uint32_t channels) {
    matrix.resize(4, channels);
    for (float& value : matrix) {
        value = 0.0f;
    }
    matrix(0, 0) = kBFormatW;
    matrix(1, 3) = -kFirstOrder;
    matrix(2, 1) = -kFirstOrder;
    matrix(3, 2) = kFirstOrder;
}

bool allFinite(const float* x, std::uint32_t n) noexcept {
    for (std::uint32_t i = 0; i < n; ++i) {
        // A finite value minus itself is 0, while infinity or NaN minus itself gives NaN, which
        // fails the comparison. This needs strict floating-point semantics; an option such as
        // -ffast-math could fold the test away.
        if (!(x[i] - x[i] == 0.0f)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// An Order of 3 gives (3 + 1) * (3 + 1) = 16 field channels, and the largest, 5, gives 36, the
// length of the fixed channel arrays in this class. Buffers get their size here from blockSize, so
// a block must not have more frames than that.
BlockRenderer::BlockRenderer(double outputRate, const vell3::QuorlConfig& settings,
                             std::int32_t filterOrder, std::int32_t blockSize, slib::Log* log)
    : log(log),
      sse(hcml::cpuFeatures.sse),
      sse2(hcml::cpuFeatures.sse2),
      outputRate(outputRate),
      blockSize(blockSize),
      settings(settings),
      filterOrder(filterOrder),
      channelCount((settings.Order + 1) * (settings.Order + 1)),
      orderGains(settings.Order),
      threadPool(log),
      blockOps(&hcml::blockOpsFor(hcml::cpuFeatures)),
      sincDot(&hcml::sincDotOpsFor(hcml::cpuFeatures)),
      mix(&mixOpsFor(hcml::cpuFeatures)) {
    diagnosticsText.imbue(std::locale::classic());
    const std::uint32_t frames = static_cast<std::uint32_t>(blockSize);
    const std::uint32_t fieldChannels = static_cast<std::uint32_t>(channelCount);
    arraySet.makeStandard();
    // The arrays are prepared in a pass of their own, before the next loop copies their channel
    // gains into the matrices.
    for (int type = vell3::array::Mono; type <= vell3::array::Rear; ++type) {
        arraySet.get(static_cast<vell3::array::ArrayType>(type)).prepare();
    }
    for (int type = vell3::array::Mono; type <= vell3::array::Rear; ++type) {
        const vell3::array::Array& array = arraySet.get(static_cast<vell3::array::ArrayType>(type));
        const std::uint32_t channels = array.channels.getLength();
        // Indexing creates the map entry. Keys 1 to 10 all exist after the constructor, so the
        // lookups with at() in runEffectSlots find theirs, and map nodes stay at the same address
        // while their pointers are in use.
        LayoutBus& bus = layoutBuses[type];
        bus.input.resize(frames, channels);
        bus.staging.resize(frames, channels);
        bus.accumulator.resize(frames, channels);
        bus.accumulator.clear();
        bus.written = false;
        bus.matrix.resize(channels, fieldChannels);
        for (std::uint32_t i = 0; i < channels; ++i) {
            for (std::uint32_t j = 0; j < fieldChannels; ++j) {
                // Row i holds the gains that spread speaker i over the field, so folding a layout
                // is a plain matrix product with its accumulator.
                bus.matrix(i, j) = array.channels[i].gains[j];
            }
        }
    }
    for (int key = vell3::array::BFormat2D; key <= vell3::array::BFormat3D; ++key) {
        LayoutBus& bus = layoutBuses[key];
        // Two-dimensional B-Format has no fourth input channel, but staging and accumulator still
        // have 4: addLayoutToField walks the matrix rows, of which there are 4 for both keys, and
        // indexes the accumulator with them.
        bus.input.resize(frames, key == vell3::array::BFormat2D ? 3 : 4);
        bus.staging.resize(frames, 4);
        bus.accumulator.resize(frames, 4);
        bus.accumulator.clear();
        bus.written = false;
        fillBFormatMatrix(bus.matrix, fieldChannels);
    }
    for (PendingMix& pending : pendingMixes) {
        pending.samples.resize(frames);
    }
    for (PendingSend& pending : pendingSends) {
        pending.samples.resize(frames);
    }
    filteredBuffer.resize(frames);
    sumBuffer.resize(frames);
    // This has to come before the smoothers, which take their ramp values from the prepared
    // tables.
    filterTables.prepare(outputRate, false);
    for (GainSmoother* smoother : {&busSmoother, &lfeSmoother, &dialogueSmoother}) {
        smoother->setRamp(filterTables.rampBlock, filterTables.rampUp, filterTables.rampDown,
                          filterTables.rampFloor);
    }
    // The identity: the default listener looks along -z with y up.
    for (int i = 0; i < 9; ++i) {
        // Indices 0, 4 and 8 are the diagonal. This basis stays in force if the first block
        // already has a degenerate orientation.
        listenerBasis.m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    }
    setFieldChannelMask(~std::uint64_t{0});
}

// Members are destroyed in reverse order of declaration, so the thread pool goes before the effect
// states, the slot buses and the listener basis that its tasks may use. Moving threadPool above
// them in the class would turn that round.
BlockRenderer::~BlockRenderer() = default;

// Splits the field channels into two ascending lists, so that later loops need no bit tests. With
// 4 channels and mask 0b1011 the kept list is 0, 1, 3 and the dropped list is 2. The order
// matters: renderBlock stops at the first kept channel beyond the field's count.
void BlockRenderer::setFieldChannelMask(std::uint64_t mask) noexcept {
    // At most 36 channels exist, so the shift stays below 64 and is defined.
    fieldMask = mask & ((std::uint64_t{1} << channelCount) - 1);
    keptCount = 0;
    droppedCount = 0;
    for (std::uint32_t c = 0; c < static_cast<std::uint32_t>(channelCount); ++c) {
        if ((mask >> c) & 1u) {
            keptChannels[keptCount++] = c;
        } else {
            droppedChannels[droppedCount++] = c;
        }
    }
}

void BlockRenderer::dropMaskedTargets(float* targets) const noexcept {
    for (std::uint32_t k = 0; k < droppedCount; ++k) {
        targets[droppedChannels[k]] = 0.0f;
    }
}

void BlockRenderer::renderBlock(RenderContextParameters& sceneBlock,
                                RenderOutputBlock& outputBlock) {
    hcml::FlushToZeroGuard flushToZero;
    // Both pointers are borrowed and stay set after the call; the helpers read them instead of
    // taking parameters.
    scene = &sceneBlock;
    output = &outputBlock;
    pendingCount = 0;
    pendingSendCount = 0;
    // A degenerate at/up pair keeps the previous frame.
    makeOrientationBasis(scene->listener.at, scene->listener.up, listenerBasis);
    {
        slib::StageScope stage(slib::RenderStage::Effects);
        // Must precede renderSources: it creates the slot buses that sends are added to and clears
        // what the last block left there.
        syncEffectSlots(output->soundField.frames);
    }
    {
        slib::StageScope stage(slib::RenderStage::Buses);
        hcml::ac::Bus& field = output->soundField;
        field.clear();
        for (std::uint32_t k = 0; k < keptCount && keptChannels[k] < field.channelCount; ++k) {
            hcml::addAntiDenormalNoise(field.channels[keptChannels[k]], field.frames);
        }
        // The LFE and dialogue buffers are not cleared here. Resetting the flags marks their
        // content as stale, and runEffectSlots zeroes a buffer when it finds the flag still false.
        output->lfeWritten = false;
        output->dialogueWritten = false;
    }
    renderSources();
    {
        slib::StageScope stage(slib::RenderStage::Effects);
        runEffectSlots();
    }
    slib::StageScope stage(slib::RenderStage::Buses);
    // Runs after both sources and effects, since either may have added to a layout accumulator,
    // and before the gain, so that layout sound is scaled along with the rest of the field.
    mixLayoutBuses();

    const float gain = saturateGain(scene->listener.gain);
    hcml::ac::Bus& field = output->soundField;
    float* kept[36];
    std::uint32_t count = 0;
    for (; count < keptCount && keptChannels[count] < field.channelCount; ++count) {
        kept[count] = field.channels[keptChannels[count]];
    }
    // A field without channel storage is passed as zero channels.
    busSmoother.apply(kept, field.channels ? count : 0, field.frames, field.tupleCount, gain);
    if (output->lfeWritten) {
        lfeSmoother.apply(output->lfe, gain);
    } else {
        // With nothing written the buffer may still hold an older block, so no gain is applied and
        // the smoother drops its state.
        lfeSmoother.forget();
    }
    if (output->dialogueWritten) {
        dialogueSmoother.apply(output->dialogue, gain);
    } else {
        dialogueSmoother.forget();
    }
}

namespace {

// Asks for one address every 64 bytes, so 100 bytes take the offsets 0 and 64. A prefetch is only
// a hint and does not fault, so it changes timing but no result.
void prefetchLines(const void* start, std::size_t bytes) noexcept {
    const char* at = static_cast<const char*>(start);
    for (std::size_t offset = 0; offset < bytes; offset += 64) {
        __builtin_prefetch(at + offset);
    }
}

}  // namespace

// With many sources their parameters, filter and ramp states and resampler
// rings no longer stay in the cache from one block to the next, and each
// source would wait on them one miss after another. They are asked for in two
// steps while earlier sources render: two sources ahead the records
// themselves, one source ahead what the records point to (read from the
// lines asked for a source before, so that the asking does not wait either).
void BlockRenderer::prefetchSourceRecords(const Source& source,
                                          const SourceRendererState& state) noexcept {
    prefetchLines(&source, sizeof(Source));
    // The state up to the resampler's fields, not its ring.
    const auto* begin = reinterpret_cast<const char*>(&state);
    const auto* ringStart = reinterpret_cast<const char*>(&state.sincMono.ring);
    prefetchLines(begin, static_cast<std::size_t>(ringStart - begin));
}

void BlockRenderer::prefetchSourceData(const Source& source,
                                       const SourceRendererState& state) const noexcept {
    // The length is checked first because element 0 of an empty vector must not be addressed.
    if (source.queue.getLength() != 0) {
        __builtin_prefetch(&source.queue[0]);
    }
    if (source.sends.getLength() != 0) {
        prefetchLines(&source.sends[0], sizeof(source.sends[0]) * source.sends.getLength());
    }
    // Of each send's state, what a one-channel filter reads: the first
    // history values and the gains reached (the send's own ramped gains serve
    // only slots of a higher order).
    for (std::uint32_t k = 0; k < state.sends.getLength(); ++k) {
        __builtin_prefetch(&state.sends[k].filter.history[0]);
        __builtin_prefetch(&state.sends[k].filter.cachedChannels);
    }
    // The ring rows the mono sinc readers write next (about a block of them):
    // with many sources they are no longer in the cache, and each write would
    // wait. The other readers have no ring.
    if (settings.SRC < 2 || settings.SRC > 4) {
        return;
    }
    // The mask wraps the running write count into the ring, which works only while kSincRingFrames
    // is a power of two.
    const std::uint32_t first = state.sincMono.writeCount & (kSincRingFrames - 1);
    for (std::int32_t row = 0; row < blockSize; row += 16) {
        // The offset is wrapped again for each row, because a block may run over the ring's end.
        // The last argument, 1, announces a write.
        __builtin_prefetch(
            state.sincMono.ring + ((first + std::uint32_t(row)) & (kSincRingFrames - 1)), 1);
    }
}

void BlockRenderer::renderSources() {
    slib::StageScope stage(slib::RenderStage::Sources);

    const std::uint32_t count = scene->sources.getLength();
    // Source i uses renderer state i, so the caller must have grown the states to at least the
    // number of sources; more states than sources are accepted.
    if (scene->rendererStates.getLength() < count) {
        SLIB_UNREACHABLE();
    }
    if (count != 0) {
        // The loop asks two ahead, so it never asks for the records of sources 0 and 1; they are
        // requested here. While source 0 renders, the loop then asks for the records of source 2
        // and the data of source 1.
        prefetchSourceRecords(scene->sources[0], scene->rendererStates[0]);
    }
    if (count > 1) {
        prefetchSourceRecords(scene->sources[1], scene->rendererStates[1]);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i + 2 < count) {
            prefetchSourceRecords(scene->sources[i + 2], scene->rendererStates[i + 2]);
        }
        if (i + 1 < count) {
            prefetchSourceData(scene->sources[i + 1], scene->rendererStates[i + 1]);
        }
        const Source& source = scene->sources[i];
        // The queue is tested before its front element is read. A skipped source leaves its
        // renderer state untouched here.
        if (source.deleted || source.state != AL_PLAYING || source.queue.getLength() == 0) {
            continue;
        }
        const Buffer* first = source.queue[0];
        // A queue entry may be null; such a source gives no sound in this block.
        if (!first) {
            continue;
        }
        // The channel count of the front buffer alone picks the path for the whole source; a count
        // of 0 renders nothing.
        if (first->channels == 1) {
            renderMonoSource(i);
        } else if (first->channels != 0) {
            renderMultichannelSource(i);
        }
    }

    // Groups that are not full are still waiting after the last source. They must be added now,
    // because runEffectSlots reads the slot buses and adds to the field next. Both branches do the
    // same work; the first also adds the elapsed time to the running total.
    if (profile) {
        const auto start = std::chrono::steady_clock::now();
        flushPendingMixes();
        flushPendingSends();
        stageTimes.mixing +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
    } else {
        flushPendingMixes();
        flushPendingSends();
    }
}

// Brings the effect states into line with the scene's slots by index. A state lives as long as its
// slot keeps an effect of the same type; changed parameters of that type do not rebuild it. The
// state vectors grow with the scene but are not shortened here.
void BlockRenderer::syncEffectSlots(std::uint32_t /*frames*/) {
    // Slot buses always hold a whole block; states process the block's frames.
    const std::uint32_t slots = scene->auxSlots.getLength();
    // The context hands out addresses of renderer members. The basis is updated in place each
    // block, so a state that keeps the pointer sees the current orientation.
    const EffectCreationContext creation{outputRate, &settings, &threadPool, blockSize,
                                         &listenerBasis};
    for (std::uint32_t i = 0; i < slots; ++i) {
        const AuxSlotParameters& slot = scene->auxSlots[i];
        const bool isNew = i >= effectStates.getLength();
        if (isNew) {
            // Both vectors grow together, so a new index is their length.
            effectStates.append() = EffectStatePtr();
            slotInputBuses.append() = hcml::ac::Bus();
        }
        if (slot.effect.isNull()) {
            // Dropping the state means that an effect set later starts afresh, even one of the
            // same type. The slot's bus is left as it is, and runEffectSlots does not read it
            // while there is no effect.
            effectStates[i].reset();
            continue;
        }
        EffectStatePtr& state = effectStates[i];
        // The null test comes first, because it covers new slots and slots emptied earlier, which
        // have no type to compare.
        if (state.isNull() || state->type != slot.effect->type) {
            state = EffectStatePtr(slot.effect->createState(creation).release());
            std::uint32_t channels = 1;
            switch (state->inputFormat) {
            case effect_input::mono:
                channels = 1;
                break;
            case effect_input::firstOrder:
                channels = 4;
                break;
            case effect_input::fullOrder:
                channels = static_cast<std::uint32_t>(channelCount);
                break;
            default:
                SLIB_UNREACHABLE();
            }
            // The channel count follows from the state's input format, so the bus needs sizing
            // only when a state is created: at Order 3 a full-order input gets 16 channels, a
            // first-order one 4.
            slotInputBuses[i].resize(static_cast<std::uint32_t>(blockSize), channels);
        }
        // Sends are added to the bus, so without this clearing the previous block's signal would
        // be heard again.
        slotInputBuses[i].clear();
        slotInputBuses[i].addAntiDenormalNoise();
    }
}

// Picks for each slot where its effect adds its output, then runs it. Slots run in index order.
void BlockRenderer::runEffectSlots() {
    const std::uint32_t slots = scene->auxSlots.getLength();
    const std::uint32_t frames = output->soundField.frames;
    for (std::uint32_t i = 0; i < slots; ++i) {
        const AuxSlotParameters& slot = scene->auxSlots[i];
        if (slot.effect.isNull()) {
            continue;
        }
        // Not null here: syncEffectSlots has walked the same slots in this block and created a
        // state wherever an effect is set.
        EffectProcessorState& state = *effectStates[i];
        hcml::ac::Bus& input = slotInputBuses[i];
        float* outputs[36];
        std::uint32_t outputCount = 0;
        LayoutBus* layout = nullptr;
        switch (state.outputKind) {
        case effect_output::monoArray:
            layout = &layoutBuses.at(kMonoKey);
            break;
        case effect_output::stereoArray:
            layout = &layoutBuses.at(kStereoKey);
            break;
        case effect_output::quadArray:
            layout = &layoutBuses.at(kQuadKey);
            break;
        case effect_output::surround51Array:
            layout = &layoutBuses.at(kSurround51Key);
            break;
        case effect_output::surround71Array:
            layout = &layoutBuses.at(kSurround71Key);
            break;
        case effect_output::soundField:
            // The effect is given every field channel, including those outside the mask.
            outputCount = output->soundField.channelCount;
            for (std::uint32_t c = 0; c < outputCount; ++c) {
                outputs[c] = output->soundField.channels[c];
            }
            break;
        case effect_output::lfe:
            if (!output->hasLfeChannels) {
                // This continues the slot loop, not the switch: without an LFE output the effect
                // is not processed at all, so its state does not advance in this block.
                continue;
            }
            if (!output->lfeWritten) {
                // The first writer clears whole groups of four samples, padding included; later
                // ones find the flag set and add to what is there.
                for (std::uint32_t k = 0; k < output->lfe.tupleCount * 4; ++k) {
                    output->lfe.data[k] = 0.0f;
                }
                output->lfeWritten = true;
            }
            outputs[0] = output->lfe.data;
            outputCount = 1;
            break;
        case effect_output::dialogue:
            if (!output->hasDialogueChannels) {
                // Without a dialogue output the sound goes to the front array instead and reaches
                // the listener through the field.
                layout = &layoutBuses.at(kFrontKey);
                break;
            }
            if (!output->dialogueWritten) {
                for (std::uint32_t k = 0; k < output->dialogue.tupleCount * 4; ++k) {
                    output->dialogue.data[k] = 0.0f;
                }
                output->dialogueWritten = true;
            }
            outputs[0] = output->dialogue.data;
            outputCount = 1;
            break;
        default:
            throw slib::IntegrityFailureException("..\\src\\quorl\\renderer", 652);
        }
        // Both flags are needed: mixLayoutBuses returns early on the second one, and a bus marked
        // alone would keep its signal into a later block.
        if (layout) {
            outputCount = layout->accumulator.channelCount;
            for (std::uint32_t c = 0; c < outputCount; ++c) {
                outputs[c] = layout->accumulator.channels[c];
            }
            layout->written = true;
            anyLayoutBusWritten = true;
        }

        EffectProcessContext context;
        context.parameters = slot.effect.get();
        context.input = input.channels;
        context.output = outputs;
        context.frames = static_cast<std::int32_t>(frames);
        // Rounds up to whole groups of four: 256 frames give 64 groups and 250 give 63.
        context.groups = static_cast<std::int32_t>((frames + 3) / 4);
        context.sse = sse;
        context.sse2 = sse2;
        context.slotGain = slot.gain;
        context.speedOfSound = scene->globals.speedOfSound;
        context.metresPerUnit = scene->listener.metresPerUnit;

        // The outputs are checked before and after processing, because they already hold other
        // sound: this tells values the effect made non-finite from those it found that way. Of the
        // input, channel 0 alone is checked.
        bool okayBefore = true;
        if (diagnostics) {
            for (std::uint32_t c = 0; c < outputCount; ++c) {
                okayBefore = okayBefore && allFinite(outputs[c], frames);
            }
        }
        state.process(context);
        if (diagnostics) {
            bool okayAfter = true;
            for (std::uint32_t c = 0; c < outputCount; ++c) {
                okayAfter = okayAfter && allFinite(outputs[c], frames);
            }
            const bool inputOkay =
                input.channels == nullptr || allFinite(input.channels[0], frames);
            if (!inputOkay || !okayBefore || !okayAfter) {
                writeSlotIssue(i, inputOkay, okayBefore, okayAfter);
            }
        }
    }
}

void BlockRenderer::mixLayoutBuses() {
    if (!anyLayoutBusWritten) {
        return;
    }
    // Lowered before the walk; the buses' own flags then decide which of them are folded in.
    anyLayoutBusWritten = false;
    for (auto& entry : layoutBuses) {
        LayoutBus& bus = entry.second;
        if (!bus.written) {
            continue;
        }
        addLayoutToField(bus);
        // The accumulator is cleared right after use rather than at the start of a block, so buses
        // nobody wrote cost nothing and the next writer can add at once.
        bus.accumulator.clear();
        bus.accumulator.addAntiDenormalNoise();
        bus.written = false;
    }
}

// Adds accumulator channel i, scaled by matrix(i, j), to field channel j. The narrower of matrix
// and field limits the columns.
void BlockRenderer::addLayoutToField(LayoutBus& bus) {
    hcml::ac::Bus& field = output->soundField;
    const std::uint32_t rows = bus.matrix.getRows();
    const std::uint32_t cols =
        bus.matrix.getCols() < field.channelCount ? bus.matrix.getCols() : field.channelCount;
    const std::uint32_t tuples = field.tupleCount;
    for (std::uint32_t i = 0; i < rows; ++i) {
        const float* row = bus.matrix.getRow(i);
        for (std::uint32_t j = 0; j < cols; ++j) {
            // Zero gains are worth skipping: at Order 3 a B-Format matrix has 64 entries, of which
            // 4 are not zero.
            if (row[j] != 0.0f && ((fieldMask >> j) & 1u)) {
                blockOps->scaledAddTuples(tuples, field.channels[j], bus.accumulator.channels[i],
                                          row[j]);
            }
        }
    }
}

}  // namespace quorl
