#pragma once
// The two halves of every EFX effect.
//
// EffectProcessorParameters: the values of one effect as the application sets
// them. One object per effect object, per auxiliary slot and per parameter
// copy; copies between parameter copies always clone or copyFrom, never share
// (the owners hold them through EffectParametersPtr, whose plain counter is
// not thread-safe). API threads touch them under the parameter-block mutex;
// the render copy's objects are written only by the merge.
//
// EffectProcessorState: the running state of one slot's effect, made from its
// parameter object by createState. Render thread only; process allocates
// nothing and never throws.
//
// Answers of the set operations: 0 accepted, 1 no such parameter, 2 bad value.
// A refused set leaves the object unchanged. Get operations answer true when
// the parameter exists and the out pointer is not null.

#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <utility>

#include "quorl/listener_rotation.h"
#include "slib/exceptions.h"
#include "slib/smart_ptr.h"
#include "slib/thread_pool.h"
#include "vell3core/config/quorl_config.h"

namespace quorl {

// AL effect type values.
namespace effect_type {
inline constexpr std::int32_t null = 0;
inline constexpr std::int32_t reverb = 1;
inline constexpr std::int32_t chorus = 2;
inline constexpr std::int32_t distortion = 3;
inline constexpr std::int32_t echo = 4;
inline constexpr std::int32_t flanger = 5;
inline constexpr std::int32_t frequencyShifter = 6;
inline constexpr std::int32_t vocalMorpher = 7;
inline constexpr std::int32_t pitchShifter = 8;
inline constexpr std::int32_t ringModulator = 9;
inline constexpr std::int32_t autowah = 10;
inline constexpr std::int32_t compressor = 11;
inline constexpr std::int32_t equalizer = 12;
inline constexpr std::int32_t eaxReverb = 0x8000;
inline constexpr std::int32_t dedicatedLowFrequency = 0x9000;
inline constexpr std::int32_t dedicatedDialogue = 0x9001;
}  // namespace effect_type

// Answers of the set operations.
namespace effect_set {
inline constexpr std::int32_t accepted = 0;
inline constexpr std::int32_t noSuchParameter = 1;
inline constexpr std::int32_t badValue = 2;
}  // namespace effect_set

// Channel layout of a slot's input bus, which the renderer fills.
namespace effect_input {
inline constexpr std::int32_t mono = 0;        // 1 channel: the omnidirectional send
inline constexpr std::int32_t firstOrder = 1;  // 4 channels, ACN
inline constexpr std::int32_t fullOrder = 2;   // (order + 1)^2 channels, ACN
}  // namespace effect_input

// The bus a state adds into.
namespace effect_output {
inline constexpr std::int32_t monoArray = 0;        // standard array "mono", 1 channel
inline constexpr std::int32_t stereoArray = 1;      // standard array "stereo", 2 channels
inline constexpr std::int32_t quadArray = 2;        // standard array "quad", 4 channels
inline constexpr std::int32_t surround51Array = 3;  // standard array "5.1", 6 channels
inline constexpr std::int32_t surround71Array = 4;  // standard array "7.1", 8 channels
inline constexpr std::int32_t soundField = 5;       // spherical-harmonic bus, (order + 1)^2
inline constexpr std::int32_t lfe = 6;              // LFE bus, 1 channel
inline constexpr std::int32_t dialogue = 7;         // dialogue bus, 1 channel
}  // namespace effect_output

class EffectProcessorParameters;
class EffectProcessorState;

// What a new state may need of the renderer that makes it. The pointers stay
// valid for the state's whole life (the renderer owns the states).
struct EffectCreationContext {
    double sampleRate = 48000.0;                            // output rate, frames per second
    const vell3::QuorlConfig* settings = nullptr;           // the engine configuration
    slib::ThreadPool<slib::TaskPtr>* threadPool = nullptr;  // offered; no effect uses it
    std::int32_t blockLength = 0;                           // frames per render block
    const ListenerBasis* listenerBasis = nullptr;           // rebuilt by the renderer every block
};

// The arguments of one process call, built per slot per block.
struct EffectProcessContext {
    const EffectProcessorParameters* parameters = nullptr;  // the slot's current object
    const float* const* input = nullptr;  // the slot's input bus channels (input format)
    float* const* output = nullptr;       // the output bus channels (output kind)
    std::int32_t frames = 0;              // frames in this block, at most the block length
    std::int32_t groups = 0;              // (frames + 3) / 4, for four-frame loops
    bool sse = false;                     // processor features (hcml::CpuFeatures)
    bool sse2 = false;
    float slotGain = 1.0f;  // the slot's gain, applied by the state
    // The scene's speed of sound (units per second) and metres per unit,
    // which the reverb's air absorption needs.
    float speedOfSound = 343.3f;
    float metresPerUnit = 1.0f;
};

class EffectProcessorState {
public:
    EffectProcessorState(std::int32_t type, std::int32_t inputFormat,
                         std::int32_t outputKind) noexcept
        : type(type), inputFormat(inputFormat), outputKind(outputKind) {}
    EffectProcessorState(const EffectProcessorState&) = delete;
    EffectProcessorState& operator=(const EffectProcessorState&) = delete;
    virtual ~EffectProcessorState();

    // Adds `frames` frames of the effect of context.parameters (an object of
    // the class that made this state) into context.output, scaled by the slot
    // gain. Never overwrites the output, never allocates, never throws.
    virtual void process(const EffectProcessContext& context) noexcept = 0;

    const std::int32_t type;         // the effect type the state was made for
    const std::int32_t inputFormat;  // effect_input
    const std::int32_t outputKind;   // effect_output
};

class EffectProcessorParameters {
public:
    explicit EffectProcessorParameters(std::int32_t type) noexcept : type(type) {}
    virtual ~EffectProcessorParameters();

    // Writes the class's name ("Echo", "Chorus", ...).
    virtual void printName(std::ostream& out) const = 0;

    // A new object of the same class with the same values. Throws
    // slib::OutOfMemoryException.
    virtual std::unique_ptr<EffectProcessorParameters> clone() const = 0;

    // Copies every parameter value of `other`, which must be of the same
    // class (another class throws slib::IntegrityFailureException). `type`
    // stays.
    virtual void copyFrom(const EffectProcessorParameters& other) = 0;

    virtual std::int32_t setInteger(std::int32_t parameter, std::int32_t value);
    // Null: 2; else setInteger with values[0]. A class without integer
    // parameters answers 1 whatever the pointer.
    virtual std::int32_t setIntegerVector(std::int32_t parameter, const std::int32_t* values);
    virtual std::int32_t setFloat(std::int32_t parameter, float value);
    // Null: 2; else setFloat with values[0]. A class without float parameters
    // answers 1 whatever the pointer.
    virtual std::int32_t setFloatVector(std::int32_t parameter, const float* values);

    virtual bool getInteger(std::int32_t parameter, std::int32_t* value) const;
    virtual bool getIntegerVector(std::int32_t parameter, std::int32_t* values) const;
    virtual bool getFloat(std::int32_t parameter, float* value) const;
    virtual bool getFloatVector(std::int32_t parameter, float* values) const;

    // A new state for this effect, owned by the caller. Throws
    // slib::OutOfMemoryException.
    virtual std::unique_ptr<EffectProcessorState> createState(
        const EffectCreationContext& context) const = 0;

    std::int32_t type;  // the AL effect type

protected:
    EffectProcessorParameters(const EffectProcessorParameters&) = default;
    EffectProcessorParameters& operator=(const EffectProcessorParameters&) = default;

    // Whether the class has parameters set through setInteger / setFloat; the
    // base setters answer 1 and the base getters false.
    virtual bool hasIntegerParameters() const noexcept { return false; }
    virtual bool hasFloatParameters() const noexcept { return false; }
};

// How parameter copies hold their objects: each owner on one thread at a
// time, so the plain counter.
using EffectParametersPtr = slib::SmartPtr<EffectProcessorParameters, slib::Counter>;
using EffectStatePtr = slib::SmartPtr<EffectProcessorState, slib::Counter>;

// new T(args...), throwing slib::OutOfMemoryException instead of
// std::bad_alloc when the object cannot be allocated.
template <class T, class... Args>
std::unique_ptr<T> makeEffectObject(Args&&... args) {
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!object)
        throw slib::OutOfMemoryException();
    return std::unique_ptr<T>(object);
}

// The parameters class behind `parameters` as T, or
// slib::IntegrityFailureException when it is another class: states and
// copyFrom are only ever handed objects of their own class.
template <class T>
const T& effectParametersAs(const EffectProcessorParameters& parameters) {
    const T* cast = dynamic_cast<const T*>(&parameters);
    if (!cast)
        SLIB_UNREACHABLE();
    return *cast;
}

}  // namespace quorl
