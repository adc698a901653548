#include "quorl/sample_readers.h"

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "quorl/sample_fetch.h"
#include "slib/exceptions.h"

namespace quorl {

namespace {

// Ratio caps, applied in floating point before any integer conversion: no
// queue is long enough for more, and 64-bit positions never overflow.
constexpr double kMaxStepRatio = 16777216.0;  // 2^24 frames per output frame
constexpr double kMaxSincRatio = 512.0;       // the sinc step limit of 2^28 / 2^19

constexpr std::uint32_t kMaxChannels = 8;

// The capped rate ratio, or 0 when the reader must stay silent.
double readRatio(const Source& source, double pitch, double outputRate, double cap) noexcept {
    if (source.queue.getLength() == 0 || !(pitch > 0.0)) {
        return 0.0;
    }
    double ratio = pitch * source.queue[0]->frequency / outputRate;
    if (!(ratio > 0.0)) {
        return 0.0;
    }
    if (ratio > cap) {
        ratio = cap;
    }
    return ratio;
}

std::uint64_t step16For(double ratio) noexcept {
    const auto step = static_cast<std::uint64_t>(ratio * 65536.0 + 0.5);
    return step == 0 ? 1 : step;
}

// Where a reader writes: one mono channel or the channels of a bus.
struct MonoOut {
    float* data;
    std::uint32_t frames;
    void zero(std::uint32_t from) noexcept {
        if (from < frames) {
            std::memset(data + from, 0, sizeof(float) * (frames - from));
        }
    }
};

struct BusOut {
    float* const* channels;
    std::uint32_t frames;
    std::uint32_t count;  // bus channels
    void zero(std::uint32_t from) noexcept {
        if (from < frames) {
            for (std::uint32_t c = 0; c < count; ++c) {
                std::memset(channels[c] + from, 0, sizeof(float) * (frames - from));
            }
        }
    }
    void put(std::uint32_t at, const float* frame, std::uint32_t n) noexcept {
        std::uint32_t c = 0;
        for (; c < n && c < count; ++c) {
            channels[c][at] = frame[c];
        }
        for (; c < count; ++c) {
            channels[c][at] = 0.0f;
        }
    }
};

// The queue walk shared by every reader. visit(buffer, at, left) produces up
// to `left` outputs at output index `at` from the current buffer, moving
// buf_pointer, and returns how many it produced; leave(buffer) runs when a
// buffer is left; finish(at) runs at the end of a non-looping queue and must
// fill the output from `at`; silence(at) zeroes it from `at`.
template <class Visit, class Leave, class Finish, class Silence>
void walkQueue(Source& source, std::uint32_t total, Visit&& visit, Leave&& leave, Finish&& finish,
               Silence&& silence) {
    const std::uint32_t length = source.queue.getLength();
    std::uint32_t produced = 0;
    bool advanced = false;
    int idleWraps = 0;
    while (produced < total) {
        if (source.buf_index >= length) {
            if (!source.looping) {
                finish(produced);
                source.buf_index = 0;
                source.buf_pointer = 0;
                source.state = AL_STOPPED;
                return;
            }
            source.buf_index = 0;
            // Two wraps without anything read: the queue holds nothing to
            // play (empty buffers), so the rest of the block is silence.
            idleWraps = advanced ? 0 : idleWraps + 1;
            if (idleWraps >= 2) {
                silence(produced);
                return;
            }
            advanced = false;
            std::uint64_t queueFrames = 0;
            for (const Buffer* b : source.queue) {
                queueFrames += b->frames;
            }
            // A step far longer than the queue would otherwise walk it over
            // and over, one buffer per turn.
            if (queueFrames == 0) {
                source.buf_pointer = 0;
            } else if (queueFrames < (std::uint64_t{1} << 47)) {
                source.buf_pointer %= queueFrames << 16;
            }
            continue;
        }
        Buffer& buffer = *source.queue[source.buf_index];
        const std::uint64_t end = std::uint64_t{buffer.frames} << 16;
        if (source.buf_pointer < end) {
            const std::uint64_t before = source.buf_pointer;
            const std::uint32_t n = visit(buffer, produced, total - produced);
            if (n == 0 && source.buf_pointer == before) {
                silence(produced);  // no progress possible: never spin
                return;
            }
            produced += n;
            advanced = true;
        } else {
            leave(buffer);
            source.buf_pointer -= end;
            ++source.buf_index;
        }
    }
}

// Formats outside a reader's set, and states no valid set-up produces.
[[noreturn]] void unsupportedFormat(int line) {
    throw slib::IntegrityFailureException(__FILE__, line);
}

// Calls work(fetch) with the mono fetcher of the buffer's format.
template <class Work>
auto withMonoFetch(const Buffer& buffer, Work&& work) {
    switch (buffer.format) {
    case AL_FORMAT_MONO8: {
        detail::MonoPcm8 f{buffer.data};
        return work(f);
    }
    case AL_FORMAT_MONO16: {
        detail::MonoPcm16 f{buffer.data};
        return work(f);
    }
    case AL_FORMAT_MONO_IMA4: {
        detail::MonoIma4 f(buffer.data);
        return work(f);
    }
    case AL_FORMAT_MONO_FLOAT32: {
        detail::MonoFloat f{buffer.data};
        return work(f);
    }
    case AL_FORMAT_MONO_DOUBLE_EXT: {
        detail::MonoDouble f{buffer.data};
        return work(f);
    }
    case AL_FORMAT_MONO_MULAW: {
        detail::MonoMuLaw f{buffer.data};
        return work(f);
    }
    default:
        unsupportedFormat(__LINE__);
    }
}

// Calls work(fetch) with a fetcher whose channel count (2 to 8) is fixed at
// compile time, so that the per-frame channel loops unroll.
template <float (*Load)(const std::uint8_t*), std::uint32_t Bytes, class Work>
auto withChannelCount(const std::uint8_t* data, std::uint32_t channels, Work&& work) {
    using detail::MultiFetch;
    switch (channels) {
    case 2: {
        MultiFetch<Load, Bytes, 2> f{data, 2};
        return work(f);
    }
    case 3: {
        MultiFetch<Load, Bytes, 3> f{data, 3};
        return work(f);
    }
    case 4: {
        MultiFetch<Load, Bytes, 4> f{data, 4};
        return work(f);
    }
    case 5: {
        MultiFetch<Load, Bytes, 5> f{data, 5};
        return work(f);
    }
    case 6: {
        MultiFetch<Load, Bytes, 6> f{data, 6};
        return work(f);
    }
    case 7: {
        MultiFetch<Load, Bytes, 7> f{data, 7};
        return work(f);
    }
    case 8: {
        MultiFetch<Load, Bytes, 8> f{data, 8};
        return work(f);
    }
    default:
        unsupportedFormat(__LINE__);
    }
}

// Calls work(fetch) with the multichannel fetcher of the buffer's format,
// one tight loop per format and channel count.
template <class Work>
auto withMultiFetch(const Buffer& buffer, Work&& work) {
    const auto channels = static_cast<std::uint32_t>(buffer.channels);
    const std::uint8_t* d = buffer.data;
    if (buffer.format == AL_FORMAT_STEREO_IMA4) {
        detail::StereoIma4 f(d);
        return work(f);
    }
    switch (findSampleFormat(buffer.format)->encoding) {
    case SampleEncoding::Pcm8:
        return withChannelCount<detail::loadPcm8, 1>(d, channels, work);
    case SampleEncoding::Pcm16:
        return withChannelCount<detail::loadPcm16, 2>(d, channels, work);
    case SampleEncoding::Float32:
        return withChannelCount<detail::loadFloat, 4>(d, channels, work);
    case SampleEncoding::Double:
        return withChannelCount<detail::loadDouble, 8>(d, channels, work);
    case SampleEncoding::MuLaw:
        return withChannelCount<detail::loadMuLaw, 1>(d, channels, work);
    default:
        unsupportedFormat(__LINE__);
    }
}

// Outputs of a nearest or linear run in one buffer: those whose position
// lies below min(position + left x step, end).
std::uint32_t runLength(std::uint64_t pos, std::uint64_t end, std::uint64_t step,
                        std::uint32_t left) noexcept {
    std::uint64_t limit = pos + std::uint64_t{left} * step;
    if (limit > end) {
        limit = end;
    }
    return static_cast<std::uint32_t>((limit - pos + step - 1) / step);
}

void checkMonoFormat(const Source& source) {
    if (source.queue.getLength() != 0 && source.queue[0]->channels != 1) {
        unsupportedFormat(__LINE__);
    }
}

void checkMultiFormat(const Source& source) {
    if (source.queue.getLength() != 0) {
        const std::int32_t channels = source.queue[0]->channels;
        if (channels < 2 || channels > static_cast<std::int32_t>(kMaxChannels)) {
            unsupportedFormat(__LINE__);
        }
    }
}

// ---- Nearest ----

template <bool Mono, class Out, class Emit>
void readNearest(Source& source, Out& out, float& scale, double ratio, Emit&& emit) {
    const std::uint64_t step = step16For(ratio);
    scale = source.queue[0]->sampleScale;
    walkQueue(
        source, out.frames,
        [&](Buffer& b, std::uint32_t at, std::uint32_t left) -> std::uint32_t {
            const std::uint64_t end = std::uint64_t{b.frames} << 16;
            const std::uint32_t n = runLength(source.buf_pointer, end, step, left);
            std::uint64_t pos = source.buf_pointer;
            auto run = [&](auto& fetch) {
                for (std::uint32_t k = 0; k < n; ++k, pos += step) {
                    emit(fetch, static_cast<std::uint32_t>(pos >> 16), at + k);
                }
                return 0;
            };
            if constexpr (Mono) {
                withMonoFetch(b, run);
            } else {
                withMultiFetch(b, run);
            }
            source.buf_pointer = pos;
            return n;
        },
        [](Buffer&) {}, [&](std::uint32_t at) { out.zero(at); },
        [&](std::uint32_t at) { out.zero(at); });
}

// ---- Linear ----
//
// emit(fetch, pos, step, at, n, nearest) writes the n outputs at positions
// pos, pos + step, ... to output indices at, at + 1, ...

template <bool Mono, class Out, class Emit, class Store>
void readLinear(Source& source, Out& out, float& scale, double ratio, Emit&& emit,
                Store&& storeLast) {
    const std::uint64_t step = step16For(ratio);
    scale = source.queue[0]->sampleScale / 65536.0f;
    walkQueue(
        source, out.frames,
        [&](Buffer& b, std::uint32_t at, std::uint32_t left) -> std::uint32_t {
            const std::uint64_t end = std::uint64_t{b.frames} << 16;
            const std::uint32_t n = runLength(source.buf_pointer, end, step, left);
            std::uint64_t pos = source.buf_pointer;
            // IMA4 read 65 or more frames apart: blocks are decoded one by
            // one, so interpolating would decode two per output for nothing.
            const bool nearest = findSampleFormat(b.format)->encoding == SampleEncoding::Ima4 &&
                                 step >= std::uint64_t{kIma4FramesPerBlock} << 16;
            auto run = [&](auto& fetch) {
                emit(fetch, pos, step, at, n, nearest);
                return 0;
            };
            if constexpr (Mono) {
                withMonoFetch(b, run);
            } else {
                withMultiFetch(b, run);
            }
            source.buf_pointer = pos + std::uint64_t{n} * step;
            return n;
        },
        [&](Buffer& b) { storeLast(b); }, [&](std::uint32_t at) { out.zero(at); },
        [&](std::uint32_t at) { out.zero(at); });
}

// ---- Sinc ----

using Widen16 = void (*)(const unsigned char*, float*, unsigned) noexcept;

// `count` input frames from frame `first` into the mono ring, run by run up
// to the ring's end: 16-bit PCM through `widen`, other formats frame by frame.
template <class Fetch>
void pushMonoFrames(MonoSincState& state, Fetch& fetch, std::uint32_t first, std::uint32_t count,
                    Widen16 widen) noexcept {
    while (count != 0) {
        const std::uint32_t room = state.writeRoom();
        const std::uint32_t n = count < room ? count : room;
        float* to = state.writeSpan();
        if constexpr (std::is_same_v<Fetch, detail::MonoPcm16>) {
            widen(fetch.data + std::size_t{first} * 2, to, n);
        } else {
            for (std::uint32_t k = 0; k < n; ++k) {
                to[k] = fetch(first + k);
            }
        }
        state.commitFrames(n);
        first += n;
        count -= n;
    }
}

template <bool Mono, class Out, class State, class Produce>
void readSinc(Source& source, Out& out, float& scale, double ratio, State& state, Produce&& produce,
              std::uint32_t channels, Widen16 widen = nullptr) {
    scale = source.queue[0]->sampleScale;
    state.prepareStep(ratio);
    float frame[kMaxChannels] = {};
    walkQueue(
        source, out.frames,
        [&](Buffer& b, std::uint32_t at, std::uint32_t left) -> std::uint32_t {
            const auto i = static_cast<std::uint32_t>(source.buf_pointer >> 16);
            const SincSchedule plan = state.schedule(left, b.frames - i);
            auto fill = [&](auto& fetch) {
                if constexpr (Mono) {
                    pushMonoFrames(state, fetch, i, plan.inputs, widen);
                } else {
                    for (std::uint32_t k = 0; k < plan.inputs; ++k) {
                        fetch.frame(i + k, frame);
                        for (std::uint32_t c = fetch.count(); c < channels; ++c) {
                            frame[c] = 0.0f;
                        }
                        state.pushFrame(frame);
                    }
                }
                return 0;
            };
            if constexpr (Mono) {
                withMonoFetch(b, fill);
            } else {
                withMultiFetch(b, fill);
            }
            produce(at, plan.outputs);
            source.buf_pointer = std::uint64_t{i + plan.inputs} << 16;
            return plan.outputs;
        },
        [](Buffer&) {},
        [&](std::uint32_t at) {
            // The kernel delay: N / 2 zero frames let the sound's tail out.
            const SincSchedule plan =
                state.schedule(out.frames - at, static_cast<std::uint32_t>(state.taps / 2));
            for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
                frame[c] = 0.0f;
            }
            for (std::uint32_t k = 0; k < plan.inputs; ++k) {
                if constexpr (Mono) {
                    state.pushFrame(0.0f);
                } else {
                    state.pushFrame(frame);
                }
            }
            produce(at, plan.outputs);
            out.zero(at + plan.outputs);
        },
        [&](std::uint32_t at) { out.zero(at); });
}

// `count` multichannel sinc outputs with C ring columns, written to the first
// C bus channels from output index `at`: each channel is the kernel row
// applied to its ring column, summed tap by tap.
template <std::uint32_t C>
void sincMultiRun(MultiSincState& state, float* const* out, std::uint32_t at,
                  std::uint32_t count) noexcept {
    const float* ring = state.ring.getData();
    const auto taps = static_cast<std::uint32_t>(state.taps);
    const auto mask = static_cast<std::uint32_t>(state.phaseMask);
    std::uint32_t p = state.readPhase;
    for (std::uint32_t k = 0; k < count; ++k, p += state.step) {
        const std::uint32_t j = p >> 19;
        const float* kernel = state.kernelSet + ((p >> state.phaseShift) & mask) * taps;
        float sum[C] = {};
        for (std::uint32_t t = 0; t < taps; ++t) {
            const float* row = ring + std::size_t{(j + t) & (kSincRingFrames - 1)} * C;
            const float g = kernel[t];
            for (std::uint32_t c = 0; c < C; ++c) {
                sum[c] += g * row[c];
            }
        }
        for (std::uint32_t c = 0; c < C; ++c) {
            out[c][at + k] = sum[c];
        }
    }
    state.readPhase = p;
}

void sincMultiOutputs(MultiSincState& state, BusOut& out, std::uint32_t columns, std::uint32_t at,
                      std::uint32_t count) noexcept {
    switch (columns) {
    case 0:
        break;
    case 1:
        sincMultiRun<1>(state, out.channels, at, count);
        break;
    case 2:
        sincMultiRun<2>(state, out.channels, at, count);
        break;
    case 3:
        sincMultiRun<3>(state, out.channels, at, count);
        break;
    case 4:
        sincMultiRun<4>(state, out.channels, at, count);
        break;
    case 5:
        sincMultiRun<5>(state, out.channels, at, count);
        break;
    case 6:
        sincMultiRun<6>(state, out.channels, at, count);
        break;
    case 7:
        sincMultiRun<7>(state, out.channels, at, count);
        break;
    default:
        sincMultiRun<8>(state, out.channels, at, count);
        break;
    }
    for (std::uint32_t c = columns; c < out.count; ++c) {
        std::memset(out.channels[c] + at, 0, sizeof(float) * count);
    }
}

MonoOut monoOut(hcml::FloatTupleVector& out) noexcept { return MonoOut{out.data, out.length}; }

BusOut busOut(hcml::ac::Bus& out) noexcept {
    return BusOut{out.channels, out.frames, out.channelCount};
}

void silenceMono(hcml::FloatTupleVector& out, float& scale) noexcept {
    monoOut(out).zero(0);
    scale = 0.0f;
}

void silenceBus(hcml::ac::Bus& out, float& scale) noexcept {
    busOut(out).zero(0);
    scale = 0.0f;
}

// A sinc state must be set up from a table with the reader's tap count; any
// other state would read rows of the wrong length.
void checkSincState(const SincResamplerState& state, std::int32_t taps) {
    if (state.coefficients == nullptr || (taps != 0 && state.taps != taps)) {
        unsupportedFormat(__LINE__);
    }
}

void readSincMonoN(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                   double outputRate, MonoSincState& state, std::int32_t taps,
                   unsigned (*run)(const hcml::SincRun&, float*, unsigned) noexcept,
                   Widen16 widen) {
    checkMonoFormat(source);
    checkSincState(state, taps);
    const double ratio = readRatio(source, pitch, outputRate, kMaxSincRatio);
    if (ratio == 0.0) {
        silenceMono(out, scale);
        state.reset();
        return;
    }
    MonoOut o = monoOut(out);
    readSinc<true>(
        source, o, scale, ratio, state,
        [&](std::uint32_t at, std::uint32_t count) {
            const hcml::SincRun args{state.kernelSet,  state.ring,
                                     state.readPhase,  state.step,
                                     state.phaseShift, static_cast<unsigned>(state.phaseMask)};
            state.readPhase = run(args, o.data + at, count);
        },
        1, widen);
}

// n mono linear outputs from position pos: raw x 65536 at IMA4's long steps,
// else x[i - 1] x (65536 - f) + x[i] x f with f the 16 fraction bits and
// x[-1] = history. Four outputs at a time share one conversion of their
// fractions and one packed multiply-add; the packed operations round each
// lane exactly as the scalar ones, so the outputs are the same bit for bit.
// Separate conversions also keep each output off the previous one's
// registers, which a scalar loop chains through the conversion's partial
// register write.
template <class Fetch>
void linearMonoRun(Fetch& fetch, std::uint64_t pos, std::uint64_t step, float* o, std::uint32_t n,
                   bool nearest, float history) noexcept {
    std::uint32_t k = 0;
    if (nearest) {
        for (; k < n; ++k, pos += step) {
            o[k] = fetch(static_cast<std::uint32_t>(pos >> 16)) * 65536.0f;
        }
        return;
    }
    auto one = [&](std::uint64_t p) {
        const auto i = static_cast<std::uint32_t>(p >> 16);
        const auto f = static_cast<float>(p & 0xFFFFu);
        const float previous = i == 0 ? history : fetch(i - 1);
        return previous * (65536.0f - f) + fetch(i) * f;
    };
    // Outputs in frame 0 interpolate from the history.
    for (; k < n && (pos >> 16) == 0; ++k, pos += step) {
        o[k] = one(pos);
    }
    const __m128 full = _mm_set1_ps(65536.0f);
    auto frameOf = [](std::uint64_t p) { return static_cast<std::uint32_t>(p >> 16); };
    auto fractionOf = [](std::uint64_t p) { return static_cast<int>(p & 0xFFFFu); };
    for (; k + 4 <= n; k += 4) {
        // Built in registers: four scalar stores read back as one vector
        // would stall on the store forwarding.
        const std::uint64_t p0 = pos;
        const std::uint64_t p1 = p0 + step;
        const std::uint64_t p2 = p1 + step;
        const std::uint64_t p3 = p2 + step;
        pos = p3 + step;
        __m128 previous;
        __m128 current;
        if constexpr (std::is_same_v<Fetch, detail::MonoPcm16>) {
            // Both frames of an output in one 32-bit load, sign-extended
            // and converted four outputs at a time (exact, as one by one).
            auto pairOf = [&](std::uint64_t p) {
                std::int32_t v;
                std::memcpy(&v, fetch.data + (std::size_t{frameOf(p)} - 1) * 2, sizeof(v));
                return v;
            };
            const __m128i pairs = _mm_setr_epi32(pairOf(p0), pairOf(p1), pairOf(p2), pairOf(p3));
            previous = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
            current = _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
        } else {
            // Frame by frame in order, so that IMA4's one cached block
            // serves both frames of an output.
            const float a0 = fetch(frameOf(p0) - 1);
            const float b0 = fetch(frameOf(p0));
            const float a1 = fetch(frameOf(p1) - 1);
            const float b1 = fetch(frameOf(p1));
            const float a2 = fetch(frameOf(p2) - 1);
            const float b2 = fetch(frameOf(p2));
            const float a3 = fetch(frameOf(p3) - 1);
            const float b3 = fetch(frameOf(p3));
            previous = _mm_setr_ps(a0, a1, a2, a3);
            current = _mm_setr_ps(b0, b1, b2, b3);
        }
        const __m128 f = _mm_cvtepi32_ps(
            _mm_setr_epi32(fractionOf(p0), fractionOf(p1), fractionOf(p2), fractionOf(p3)));
        const __m128 mixed =
            _mm_add_ps(_mm_mul_ps(previous, _mm_sub_ps(full, f)), _mm_mul_ps(current, f));
        _mm_storeu_ps(o + k, mixed);
    }
    for (; k < n; ++k, pos += step) {
        o[k] = one(pos);
    }
}

}  // namespace

void readNearestMono(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                     double outputRate) {
    checkMonoFormat(source);
    const double ratio = readRatio(source, pitch, outputRate, kMaxStepRatio);
    if (ratio == 0.0) {
        silenceMono(out, scale);
        return;
    }
    MonoOut o = monoOut(out);
    readNearest<true>(source, o, scale, ratio, [&](auto& fetch, std::uint32_t i, std::uint32_t at) {
        o.data[at] = fetch(i);
    });
}

void readLinearMono(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                    double outputRate, float* linearHistory) {
    checkMonoFormat(source);
    const double ratio = readRatio(source, pitch, outputRate, kMaxStepRatio);
    if (ratio == 0.0) {
        silenceMono(out, scale);
        for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
            linearHistory[c] = 0.0f;
        }
        return;
    }
    MonoOut o = monoOut(out);
    readLinear<true>(
        source, o, scale, ratio,
        [&](auto& fetch, std::uint64_t pos, std::uint64_t step, std::uint32_t at, std::uint32_t n,
            bool nearest) {
            linearMonoRun(fetch, pos, step, o.data + at, n, nearest, linearHistory[0]);
        },
        [&](Buffer& b) { keepLinearHistory(b, linearHistory); });
}

void keepLinearHistory(const Buffer& left, float* linearHistory) {
    if (left.frames == 0) {
        return;
    }
    if (left.format == AL_FORMAT_MONO_IMA4) {
        linearHistory[0] = 0.0f;
    } else if (left.format == AL_FORMAT_STEREO_IMA4) {
        linearHistory[0] = 0.0f;
        linearHistory[1] = 0.0f;
    } else if (left.channels == 1) {
        withMonoFetch(left, [&](auto& fetch) {
            linearHistory[0] = fetch(left.frames - 1);
            return 0;
        });
    } else {
        withMultiFetch(left, [&](auto& fetch) {
            fetch.frame(left.frames - 1, linearHistory);
            return 0;
        });
    }
}

void readSincMono4(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                   double outputRate, MonoSincState& state, const hcml::SincDotOps& dot) {
    readSincMonoN(source, out, scale, pitch, outputRate, state, 4, dot.run4, dot.widen16);
}

void readSincMono8(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                   double outputRate, MonoSincState& state, const hcml::SincDotOps& dot) {
    readSincMonoN(source, out, scale, pitch, outputRate, state, 8, dot.run8, dot.widen16);
}

void readSincMono16(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                    double outputRate, MonoSincState& state, const hcml::SincDotOps& dot) {
    readSincMonoN(source, out, scale, pitch, outputRate, state, 16, dot.run16, dot.widen16);
}

void readNearestMulti(Source& source, hcml::ac::Bus& out, float& scale, double pitch,
                      double outputRate) {
    checkMultiFormat(source);
    const double ratio = readRatio(source, pitch, outputRate, kMaxStepRatio);
    if (ratio == 0.0) {
        silenceBus(out, scale);
        return;
    }
    BusOut o = busOut(out);
    float frame[kMaxChannels];
    readNearest<false>(source, o, scale, ratio,
                       [&](auto& fetch, std::uint32_t i, std::uint32_t at) {
                           fetch.frame(i, frame);
                           o.put(at, frame, fetch.count());
                       });
}

void readLinearMulti(Source& source, hcml::ac::Bus& out, float& scale, double pitch,
                     double outputRate, float* linearHistory) {
    checkMultiFormat(source);
    const double ratio = readRatio(source, pitch, outputRate, kMaxStepRatio);
    if (ratio == 0.0) {
        silenceBus(out, scale);
        for (std::uint32_t c = 0; c < kMaxChannels; ++c) {
            linearHistory[c] = 0.0f;
        }
        return;
    }
    BusOut o = busOut(out);
    float previous[kMaxChannels];
    float current[kMaxChannels];
    readLinear<false>(
        source, o, scale, ratio,
        [&](auto& fetch, std::uint64_t pos, std::uint64_t step, std::uint32_t from,
            std::uint32_t count, bool nearest) {
            const std::uint32_t n = fetch.count();
            for (std::uint32_t at = from; at < from + count; ++at, pos += step) {
                const auto i = static_cast<std::uint32_t>(pos >> 16);
                fetch.frame(i, current);
                if (nearest) {
                    for (std::uint32_t c = 0; c < n; ++c) {
                        current[c] *= 65536.0f;
                    }
                    o.put(at, current, n);
                    continue;
                }
                const auto f = static_cast<float>(pos & 0xFFFFu);
                if (i == 0) {
                    for (std::uint32_t c = 0; c < n; ++c) {
                        previous[c] = linearHistory[c];
                    }
                } else {
                    fetch.frame(i - 1, previous);
                }
                for (std::uint32_t c = 0; c < n; ++c) {
                    current[c] = previous[c] * (65536.0f - f) + current[c] * f;
                }
                o.put(at, current, n);
            }
        },
        [&](Buffer& b) { keepLinearHistory(b, linearHistory); });
}

void readSincMulti(Source& source, hcml::ac::Bus& out, float& scale, double pitch,
                   double outputRate, MultiSincState& state) {
    checkMultiFormat(source);
    checkSincState(state, 0);
    const std::uint32_t channels =
        out.channelCount < kMaxChannels ? out.channelCount : kMaxChannels;
    state.resizeChannels(channels);
    const double ratio = readRatio(source, pitch, outputRate, kMaxSincRatio);
    if (ratio == 0.0) {
        silenceBus(out, scale);
        state.reset();
        return;
    }
    BusOut o = busOut(out);
    readSinc<false>(
        source, o, scale, ratio, state,
        [&](std::uint32_t at, std::uint32_t count) {
            sincMultiOutputs(state, o, channels, at, count);
        },
        channels);
}

}  // namespace quorl
