// The per-source half of the block renderer: mono sources placed as plane
// waves, multichannel sources on their layout buses, and both sent to the
// effect slots.

#include <xmmintrin.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "math/block_ops.h"
#include "quorl/block_renderer.h"
#include "quorl/encode_direction.h"
#include "quorl/fx/reverb_parameters.h"
#include "quorl/sample_readers.h"
#include "quorl/source_diagnostics.h"
#include "quorl/spatialisation.h"
#include "slib/exceptions.h"
#include "vell3core/gf/filter_kernel.h"

namespace quorl {

namespace {

// Weights for sends into an effect slot: kOmni scales channel 0 of a first-order input,
// kFirstOrder its three directional channels.
constexpr float kOmni = 3.5449078f;
constexpr float kFirstOrder = 6.1399603f;
// Cones whose inner angle reaches this are treated as omnidirectional by the
// send weighting.
constexpr float kFullCone = 3.1415613f;

using Clock = std::chrono::steady_clock;

// Adds the time since `mark` to `total` and moves `mark` on, when profiling.
inline void lap(bool profile, Clock::time_point& mark, double& total) noexcept {
    // Because `mark` moves on, consecutive laps do not overlap: each one charges its stage with
    // the time since the lap before. Without profiling the clock is not read at all.
    if (profile) {
        const Clock::time_point now = Clock::now();
        total += std::chrono::duration<double, std::nano>(now - mark).count();
        mark = now;
    }
}

// Staging channel 0 = W; channels 1 to 3 = turn x (X, Y, Z) of the input
// (Z = 0 for a three-channel input), over whole tuples.
void turnBFormat(const hcml::ac::Bus& input, hcml::ac::Bus& staging, const float* turn,
                 bool sse) noexcept {
    // Counts whole tuples of four, padding included, so the SSE loop below ends exactly on
    // `samples`. Its aligned loads and stores need 16-byte aligned channels.
    const std::uint32_t samples = input.tupleCount * 4;
    const float* w = input.channels[0];
    const float* x = input.channels[1];
    const float* y = input.channels[2];
    const bool threeD = input.channelCount >= 4;
    const float* z = threeD ? input.channels[3] : nullptr;
    float* const* out = staging.channels;
    for (int r = 0; r < 3; ++r) {
        float* o = out[1 + r];
        const float a = turn[r * 3 + 0];
        const float b = turn[r * 3 + 1];
        const float c = turn[r * 3 + 2];
        std::uint32_t i = 0;
        if (sse) {
            const __m128 va = _mm_set1_ps(a);
            const __m128 vb = _mm_set1_ps(b);
            const __m128 vc = _mm_set1_ps(c);
            for (; i < samples; i += 4) {
                __m128 sum = _mm_add_ps(_mm_mul_ps(va, _mm_load_ps(x + i)),
                                        _mm_mul_ps(vb, _mm_load_ps(y + i)));
                if (threeD) {
                    sum = _mm_add_ps(sum, _mm_mul_ps(vc, _mm_load_ps(z + i)));
                }
                _mm_store_ps(o + i, sum);
            }
        }
        // Does all the work without SSE and none with it, since i has then already reached
        // `samples`.
        for (; i < samples; ++i) {
            o[i] = threeD ? a * x[i] + b * y[i] + c * z[i] : a * x[i] + b * y[i];
        }
    }
    // W has no direction, so the turn leaves it unchanged.
    for (std::uint32_t i = 0; i < samples; ++i) {
        out[0][i] = w[i];
    }
}

bool anyNonFinite(const float* x, std::uint32_t n) noexcept {
    for (std::uint32_t i = 0; i < n; ++i) {
        // A finite value minus itself is 0, while infinity or NaN gives NaN, which compares
        // unequal to everything. The negated test catches both, but relies on floating-point
        // options that respect NaN.
        if (!(x[i] - x[i] == 0.0f)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Works out gains and direction, resamples the block into the next free pending place, feeds the
// sends from it and then filters it in place for the direct path. The results may only be queued
// when this returns, so flushPendingMixes and flushPendingSends must run before the sound field or
// slot buses are used as complete.
void BlockRenderer::renderMonoSource(std::uint32_t index) {
    Clock::time_point mark;
    if (profile) {
        mark = Clock::now();
    }
    Source& source = scene->sources[index];
    SourceRendererState& state = scene->rendererStates[index];
    const ListenerParameters& listener = scene->listener;
    const GlobalParameters& globals = scene->globals;

    // 1-2: position relative to the listener, distance and direction.
    const SourceGeometry geometry =
        sourceGeometry(source.location, listener.position, source.sourceRelative);
    const float d = geometry.distance;
    const float* const u = geometry.direction;
    // 3-4: air distance and the speeds along the line.
    const float air = d * listener.metresPerUnit * source.airAbsorptionFactor;
    // Both speeds are measured along the line towards the listener, hence the minus signs: with u
    // = (0, 0, -1), a source velocity of (0, 0, 5) gives a sourceSpeed of 5, an approach. A
    // source-relative source gets a listener speed of 0.
    const float listenerSpeed = source.sourceRelative
                                    ? 0.0f
                                    : -(listener.velocity[0] * u[0] + listener.velocity[1] * u[1] +
                                        listener.velocity[2] * u[2]);
    const float sourceSpeed =
        -(source.velocity[0] * u[0] + source.velocity[1] * u[1] + source.velocity[2] * u[2]);
    // 5-7: distance, cone and Doppler.
    const float distance = distanceGain(globals.distanceModel, source.referenceDistance,
                                        source.maxDistance, source.rolloffFactor, d);
    // An inner angle larger than the outer one is cut down to it. Only the send weighting below
    // uses this value; coneGain receives both angles as set.
    const float inner = std::min(source.coneInnerAngle, source.coneOuterAngle);
    const float cone = coneGain(u, source.direction, source.coneInnerAngle, source.coneOuterAngle,
                                source.coneOuterGain);
    const float sourceGain = source.gain * cone;
    const float doppler =
        dopplerShift(globals.dopplerFactor, globals.dopplerVelocity, globals.speedOfSound,
                     globals.dopplerClampSpeed, listenerSpeed, sourceSpeed);
    lap(profile, mark, stageTimes.gains);

    // 8: the resampled block, read straight into the next free place of the
    // pending group mix: the sends filter it from there, then the direct
    // filter works on it in place (so the block is not copied once more).
    PendingMix& pending = pendingMixes[pendingCount];
    hcml::FloatTupleVector& block = pending.samples;
    // The reader supplies this factor beside the samples. It is carried into the mix targets, so
    // the block itself stays unscaled and the filters work on the samples as read.
    float scale = 0.0f;
    // Doppler and source pitch multiply: a shift of 1.25 on a pitch of 0.8 reads at the original
    // rate of 1.0.
    const double pitch = static_cast<double>(doppler) * source.pitch;
    switch (settings.SRC) {
    case 0:
        readNearestMono(source, block, scale, pitch, outputRate);
        break;
    case 1:
        readLinearMono(source, block, scale, pitch, outputRate, state.linearHistory);
        break;
    case 2:
        readSincMono4(source, block, scale, pitch, outputRate, state.sincMono, *sincDot);
        break;
    case 3:
        readSincMono8(source, block, scale, pitch, outputRate, state.sincMono, *sincDot);
        break;
    case 4:
        readSincMono16(source, block, scale, pitch, outputRate, state.sincMono, *sincDot);
        break;
    default:
        // Thrown before pendingCount is raised, so the place taken above is not counted as a
        // finished mix.
        throw slib::IntegrityFailureException("..\\src\\quorl\\renderer", 1144);
    }
    // Keeps the filters' feedback from decaying into denormal numbers, which are very slow to
    // compute with. Done once here, it serves the sends and the direct path alike.
    hcml::addAntiDenormalNoise(block.data, block.length);
    lap(profile, mark, stageTimes.reader);

    // 9-13: gain limits, direction in the listener's frame, encoding gains,
    // high-frequency losses.
    float g = sourceGain * distance;
    // The order decides conflicts: minGain is applied after maxGain and therefore wins. With
    // maxGain 0.5 and minGain 0.8, a gain of 0.6 becomes 0.5 and then 0.8.
    g = std::min(g, source.maxGain);
    g = std::max(g, source.minGain);
    g = saturateGain(g);
    // Changes axes from x right, y up, z backwards to front, left, up: a source straight ahead, u
    // = (0, 0, -1), becomes e = (1, 0, 0). For a source-relative source this already is the
    // listener's frame, so only the others are rotated.
    float e[3] = {-u[2], -u[0], u[1]};
    if (!source.sourceRelative) {
        rotateToListener(listenerBasis, e[0], e[1], e[2], &e[0], &e[1], &e[2]);
    }
    // NaN stands for "no radius", the same value encodeHorizontal passes. With a radius of 4, a
    // source at distance 2 has the ratio 0.5.
    const float ratio =
        source.radius > 0.0f ? d / source.radius : std::numeric_limits<float>::quiet_NaN();
    float gains[36];
    encodeDirection(settings.Order, e, ratio, orderGains, gains);
    // The cone affects the direct path's high frequencies only when the source asks for it; 1.0
    // leaves just the air absorption in h.
    const float coneHF = source.directFilterGainHFAuto
                             ? coneGain(u, source.direction, source.coneInnerAngle,
                                        source.coneOuterAngle, source.coneOuterGainHF)
                             : 1.0f;
    const float h = airAbsorptionGainHF(air) * coneHF;
    lap(profile, mark, stageTimes.gains);
    const std::uint32_t frames = block.length;

    // 16: auxiliary sends.
    const std::uint32_t sends = std::min(source.sends.getLength(), state.sends.getLength());
    // A zero direction vector means the source has no cone axis, so the sends skip their cone
    // weighting.
    const bool zeroDirection = !(source.direction[0] != 0.0f || source.direction[1] != 0.0f ||
                                 source.direction[2] != 0.0f);
    for (std::uint32_t k = 0; k < sends; ++k) {
        const SourceBaseParameters::AuxSend& send = source.sends[k];
        SourceFilterState& filter = state.sends[k];
        // Slots are numbered from 1, and 0 means not connected. The tests must stay in this order,
        // because the last one indexes with slot - 1. Resetting the filter stops a send that is
        // connected again later from starting with old filter memory.
        if (send.slot == 0 || send.slot > scene->auxSlots.getLength() ||
            scene->auxSlots[send.slot - 1].effect.isNull()) {
            filter.reset();
            continue;
        }
        const std::uint32_t slotIndex = send.slot - 1;
        const AuxSlotParameters& slot = scene->auxSlots[slotIndex];
        const std::int32_t inputFormat = effectStates[slotIndex]->inputFormat;
        // Without auxiliarySendAuto the send uses the direct path's gain, distance and cone
        // included, and no extra high-frequency loss.
        float gs = g;
        float hs = 1.0f;
        if (slot.auxiliarySendAuto) {
            // The automatic gain starts again from the plain source gain: the direct path's
            // distance and cone gains are replaced below by an average over the cone and the room
            // rolloff.
            gs = source.gain;
            if ((source.sendFilterGainAuto || source.sendFilterGainHFAuto) && inner < kFullCone &&
                !zeroDirection) {
                const float w = coneSolidAngleWeight(inner, source.coneOuterAngle);
                if (source.sendFilterGainAuto) {
                    // Blends full gain inside the cone with the outer gain by the weight w: w =
                    // 0.25 and an outer gain of 0.2 give 0.25 + 0.75 * 0.2 = 0.4.
                    gs *= w + (1.0f - w) * source.coneOuterGain;
                }
                if (source.sendFilterGainHFAuto) {
                    hs = w + (1.0f - w) * source.coneOuterGainHF;
                }
            }
            float rolloff = 0.0f;
            if (inputFormat == effect_input::firstOrder) {
                // Both reverbs (and only they) carry these types; a type test per
                // send and block is far cheaper than a dynamic cast.
                const std::int32_t type = slot.effect->type;
                const auto* reverb =
                    type == effect_type::reverb || type == effect_type::eaxReverb
                        ? static_cast<const fx::ReverbParameters*>(slot.effect.get())
                        : nullptr;
                // For an effect other than the two reverbs, 1.0 switches the air loss below off.
                const float airHF = reverb ? reverb->record.airAbsorptionGainHF : 1.0f;
                if (air > 0.0f && airHF != 1.0f) {
                    // The loss is given per metre and compounds over the scaled distance: airHF
                    // 0.5 and air 2 leave a quarter of the high frequencies.
                    hs *= std::pow(airHF, air);
                }
                if (source.sendFilterGainAuto) {
                    // Source and reverb rolloff add up: 0.5 and 0.25 give 0.75. This sum then
                    // replaces the source's own rolloffFactor in the distance gain; at 0 the call
                    // is skipped and distance does not change the send.
                    rolloff = source.roomRolloffFactor +
                              (reverb ? reverb->record.roomRolloffFactor : 0.0f);
                }
            } else if (source.sendFilterGainAuto) {
                rolloff = source.roomRolloffFactor;
            }
            if (rolloff > 0.0f) {
                gs *= distanceGain(globals.distanceModel, source.referenceDistance,
                                   source.maxDistance, rolloff, d);
            }
        }
        // Mono and first-order slot inputs take constant gains: such sends
        // wait in a group, as the direct paths do, and one pass over the
        // slot's bus adds them all.
        const bool constantGains =
            inputFormat == effect_input::mono || inputFormat == effect_input::firstOrder;
        // A pending group shares one slot and one channel count, so a send to another slot must
        // first flush what is waiting. This has to come before the next place is picked, since the
        // flush sets the count back to 0.
        if (constantGains && pendingSendCount != 0 && pendingSendSlot != slotIndex) {
            flushPendingSends();
        }
        PendingSend& pendingSend = pendingSends[pendingSendCount];
        // A grouped send must keep its samples until the flush, so it is filtered into its own
        // place. A ramped send is mixed at once and can use the shared scratch buffer.
        float* const filtered = constantGains ? pendingSend.samples.data : filteredBuffer.data;
        const std::int32_t sendSilent =
            vell3::gf::filterChannel(send.filter, filter.filter, block.data, filtered, frames,
                                     filterTables, saturateGain(gs), hs, 1.0f, sse, filterOrder);
        lap(profile, mark, stageTimes.filters);
        // The pending count is not raised, so the next send simply reuses this place. With the
        // ramp flag cleared, the send jumps to its targets when it is heard again.
        if (sendSilent) {
            filter.rampRunning = false;
            continue;
        }
        if (!constantGains) {
            mixRamped(filter, slotInputBuses[slotIndex], filteredBuffer, gains, scale, 0.02f, *mix);
            lap(profile, mark, stageTimes.mixing);
            continue;
        }
        filter.rampRunning = false;
        float* const targets = pendingSend.targets;
        if (inputFormat == effect_input::mono) {
            pendingSendChannels = 1;
            targets[0] = scale;
        } else {
            // Channel 0 ignores direction; the others take left, up and front, with left and front
            // negated. A source straight ahead, e = (1, 0, 0), gets kOmni, 0, 0 and -kFirstOrder,
            // each times scale.
            pendingSendChannels = 4;
            targets[0] = scale * kOmni;
            targets[1] = scale * (-kFirstOrder * e[1]);
            targets[2] = scale * (kFirstOrder * e[2]);
            targets[3] = scale * (-kFirstOrder * e[0]);
        }
        // Recorded before the flush below, which reads the slot from here. When groupSends is off
        // the limit is 1, so each send is mixed as soon as it is queued.
        pendingSendSlot = slotIndex;
        if (++pendingSendCount == (groupSends ? kMaxMixGroup : 1u)) {
            flushPendingSends();
        }
        lap(profile, mark, stageTimes.mixing);
    }

    // 14-15: the direct path, after the sends, which read the unfiltered
    // block. (The sends leave the pending group mix as it is.)
    const std::int32_t silent =
        vell3::gf::filterChannel(source.directFilter, state.direct.filter, block.data, block.data,
                                 frames, filterTables, g, h, 1.0f, sse, filterOrder);
    lap(profile, mark, stageTimes.filters);
    // The place is not claimed, so the next source overwrites the block. The cleared flag makes
    // the source's next audible block start at its targets instead of ramping from old gains.
    if (silent) {
        state.direct.rampRunning = false;
    } else {
        if (diagnostics && anyNonFinite(block.data, frames)) {
            // The printed position is the direction in e scaled by the distance, and sources are
            // numbered from 1.
            diagnosticsText << "ISSUE: source " << (index + 1) << " (" << d * e[0] << ","
                            << d * e[1] << "," << d * e[2] << ") diagnostic: output-not-okay / ";
            writeSourceDiagnostics(source, diagnosticsText);
        }
        // The direct mix waits for the next few sources so that one pass over
        // the field adds them all (the same samples as one after another).
        mixTargets(output->soundField.channelCount, gains, scale, pending.targets);
        dropMaskedTargets(pending.targets);
        // A pointer into rendererStates is kept until the flush, so that vector must not be
        // resized while mixes are pending.
        pending.state = &state.direct;
        // Only here does the place become part of the group. Flushing at kMaxMixGroup ensures that
        // the next source finds a free place.
        ++pendingCount;
        if (pendingCount == kMaxMixGroup) {
            flushPendingMixes();
        }
        lap(profile, mark, stageTimes.mixing);
    }
}

// Adds one channel to the sound field as a plane wave in the horizontal plane. The azimuth is in
// radians, counted from the front towards the left: 0 gives (1, 0, 0) and a quarter turn (0, 1,
// 0). It writes to the field immediately and keeps no gains for the next block, as `reached` is
// local.
void BlockRenderer::encodeHorizontal(const float* samples, float azimuth) {
    const float direction[3] = {std::cos(azimuth), std::sin(azimuth), 0.0f};
    float gains[36];
    float reached[36];
    encodeDirection(settings.Order, direction, std::numeric_limits<float>::quiet_NaN(), orderGains,
                    gains);
    dropMaskedTargets(gains);
    hcml::ac::Bus& field = output->soundField;
    // Channels that vanish in the horizontal plane have gain 0 and are skipped
    // by the mix.
    mixChannels(*mix, field.channelCount, field.tupleCount, field.channels, samples, gains, reached,
                0.0f, false);
}

// Adds the waiting direct paths to the sound field in the order they were queued and empties the
// group. With nothing pending it does nothing, so it can be called at any point where the field
// has to be up to date.
void BlockRenderer::flushPendingMixes() noexcept {
    if (pendingCount == 0) {
        return;
    }
    MixSource sources[kMaxMixGroup];
    for (std::uint32_t k = 0; k < pendingCount; ++k) {
        sources[k] = {pendingMixes[k].samples.data, pendingMixes[k].targets,
                      pendingMixes[k].state->currentGains, pendingMixes[k].state->rampRunning};
    }
    hcml::ac::Bus& field = output->soundField;
    mix->mixGroup(field.channelCount, field.tupleCount, field.channels, sources, pendingCount,
                  0.2f);
    // Set only after the mix, which needs the old flags: a source's first block starts at its
    // targets, and later blocks ramp from the gains in currentGains.
    for (std::uint32_t k = 0; k < pendingCount; ++k) {
        pendingMixes[k].state->rampRunning = true;
    }
    pendingCount = 0;
}

// Adds the waiting sends to the bus of the one slot they share. The ramp flag is passed as false,
// so the gains hold for the whole block and nothing is written back to the sends' own states.
void BlockRenderer::flushPendingSends() noexcept {
    if (pendingSendCount == 0) {
        return;
    }
    MixSource sources[kMaxMixGroup];
    for (std::uint32_t k = 0; k < pendingSendCount; ++k) {
        sources[k] = {pendingSends[k].samples.data, pendingSends[k].targets,
                      pendingSends[k].reached, false};
    }
    hcml::ac::Bus& bus = slotInputBuses[pendingSendSlot];
    mix->mixGroup(pendingSendChannels, bus.tupleCount, bus.channels, sources, pendingSendCount,
                  0.0f);
    pendingSendCount = 0;
}

// Resamples all channels into the bus for the source's layout, filters them into its staging
// channels and adds those to the layout's accumulator or straight to the sound field. The sends
// read bus.input, which the direct filter leaves alone. The queue must not be empty, since its
// first buffer selects the layout.
void BlockRenderer::renderMultichannelSource(std::uint32_t index) {
    // Field and slot additions keep the order of the sources.
    flushPendingMixes();
    flushPendingSends();
    Source& source = scene->sources[index];
    SourceRendererState& state = scene->rendererStates[index];
    const int key = source.queue[0]->arrayType;
    auto found = layoutBuses.find(key);
    // The bus for this layout has to exist before rendering starts; it is not created here.
    if (found == layoutBuses.end()) {
        SLIB_UNREACHABLE();
    }
    LayoutBus& bus = found->second;

    // 1: every channel resampled with plain pitch.
    float scale = 0.0f;
    const double pitch = source.pitch;
    switch (settings.SRC) {
    case 0:
        readNearestMulti(source, bus.input, scale, pitch, outputRate);
        break;
    case 1:
        readLinearMulti(source, bus.input, scale, pitch, outputRate, state.linearHistory);
        break;
    case 2:
    case 3:
    case 4:
        readSincMulti(source, bus.input, scale, pitch, outputRate, state.sincMulti);
        break;
    default:
        throw slib::IntegrityFailureException("..\\src\\quorl\\renderer", 2531);
    }
    bus.input.addAntiDenormalNoise();
    // Distance, cone and the gain limits play no part for multichannel sources. The reader's scale
    // is folded in here because the staging channels are later added without a mix gain of their
    // own.
    const float gm = saturateGain(source.gain) * scale;

    std::int32_t silent = 0;
    if (key == vell3::array::BFormat2D || key == vell3::array::BFormat3D) {
        // 3: the content turned by the source's orientation, then (unless
        // source-relative) into the listener's frame, as one 3 x 3 product.
        if (sourceBases.getLength() <= index) {
            ListenerBasis identity{};
            identity.m[0] = identity.m[4] = identity.m[8] = 1.0f;
            sourceBases.resizeFilled(index + 1, identity);
        }
        ListenerBasis& orientation = sourceBases[index];
        makeOrientationBasis(source.orientationAt, source.orientationUp, orientation);
        // Column c of the orientation part is the source's axis c (f, s, v)
        // in engine axes.
        float turn[9];
        // The basis stores its axes as rows and the turn needs them as columns, so this is a
        // transpose: turn[1] comes from m[3].
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                turn[r * 3 + c] = orientation.m[c * 3 + r];
            }
        }
        if (!source.sourceRelative) {
            // The source's orientation applies first and the listener's second. A separate array
            // is needed because each row of the product reads all three rows of `turn`.
            float product[9];
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    product[r * 3 + c] = listenerBasis.m[r * 3 + 0] * turn[0 * 3 + c] +
                                         listenerBasis.m[r * 3 + 1] * turn[1 * 3 + c] +
                                         listenerBasis.m[r * 3 + 2] * turn[2 * 3 + c];
                }
            }
            for (int i = 0; i < 9; ++i) {
                turn[i] = product[i];
            }
        }
        // Turning writes to staging, and the filter then works there in place, so bus.input keeps
        // the unturned content.
        turnBFormat(bus.input, bus.staging, turn, sse);
        silent = vell3::gf::filterBus(source.directFilter, state.direct.filter, bus.staging,
                                      bus.staging, filterTables, gm, 1.0f, scale, sse, filterOrder);
    } else {
        // 4: a standard array.
        silent = vell3::gf::filterBus(source.directFilter, state.direct.filter, bus.input,
                                      bus.staging, filterTables, gm, 1.0f, scale, sse, filterOrder);
    }

    // 5-6: onto the layout, or (stereo with angles) straight into the field.
    if (!silent) {
        const std::uint32_t frames = bus.staging.frames;
        if (diagnostics) {
            bool bad = false;
            for (std::uint32_t c = 0; c < bus.staging.channelCount && !bad; ++c) {
                bad = anyNonFinite(bus.staging.channels[c], frames);
            }
            if (bad) {
                diagnosticsText << "ISSUE: source " << (index + 1) << " ("
                                << vell3::array::typeName(key)
                                << ") diagnostic: output-not-okay / ";
                writeSourceDiagnostics(source, diagnosticsText);
            }
        }
        // Stereo with angles bypasses the layout bus: each channel becomes its own plane wave in
        // the field.
        if (key == vell3::array::Stereo && source.stereoAnglesSet) {
            encodeHorizontal(bus.staging.channels[0], source.stereoAngles[0]);
            encodeHorizontal(bus.staging.channels[1], source.stereoAngles[1]);
        } else if (!bus.written) {
            // The first audible source on this layout copies over the accumulator's old content,
            // so it needs no clearing; later sources add to it.
            bus.accumulator.copySamples(bus.staging);
            bus.written = true;
            anyLayoutBusWritten = true;
        } else {
            for (std::uint32_t c = 0; c < bus.staging.channelCount; ++c) {
                blockOps->addTuples(bus.staging.tupleCount, bus.accumulator.channels[c],
                                    bus.staging.channels[c]);
            }
        }
    }

    // 7: sends, as a mono mix.
    const std::uint32_t sends = std::min(source.sends.getLength(), state.sends.getLength());
    if (sends == 0) {
        return;
    }
    // For B-format, channel 0 is already the omnidirectional signal. Other layouts are summed to
    // mono below, starting from a copy of channel 0 so that the sum buffer needs no clearing.
    const float* sendInput = bus.input.channels[0];
    if (key != vell3::array::BFormat2D && key != vell3::array::BFormat3D) {
        const std::uint32_t tuples = bus.input.tupleCount;
        for (std::uint32_t i = 0; i < tuples * 4; ++i) {
            sumBuffer.data[i] = bus.input.channels[0][i];
        }
        for (std::uint32_t c = 1; c < bus.input.channelCount; ++c) {
            blockOps->addTuples(tuples, sumBuffer.data, bus.input.channels[c]);
        }
        sendInput = sumBuffer.data;
    }
    // Turns the sum into an average, so a send does not get louder with more channels: two stereo
    // channels at 0.4 sum to 0.8 and come out at 0.4 times gm.
    const float sendGain = gm / static_cast<float>(bus.input.channelCount);
    for (std::uint32_t k = 0; k < sends; ++k) {
        const SourceBaseParameters::AuxSend& send = source.sends[k];
        SourceFilterState& filter = state.sends[k];
        if (send.slot == 0 || send.slot > scene->auxSlots.getLength() ||
            scene->auxSlots[send.slot - 1].effect.isNull()) {
            filter.reset();
            continue;
        }
        const std::uint32_t slotIndex = send.slot - 1;
        const std::int32_t sendSilent = vell3::gf::filterChannel(
            send.filter, filter.filter, sendInput, filteredBuffer.data, bus.input.frames,
            filterTables, sendGain, 1.0f, scale, sse, filterOrder);
        if (sendSilent) {
            continue;
        }
        hcml::ac::Bus& slotBus = slotInputBuses[slotIndex];
        const std::int32_t inputFormat = effectStates[slotIndex]->inputFormat;
        // The mono mix has no direction, so only channel 0 of the slot's bus is fed, with weight 1
        // for a mono input and kOmni otherwise.
        const float target = inputFormat == effect_input::mono ? 1.0f : kOmni;
        float reached = target;
        mixChannels(*mix, 1, slotBus.tupleCount, slotBus.channels, filteredBuffer.data, &target,
                    &reached, 0.0f, false);
    }
}

}  // namespace quorl
