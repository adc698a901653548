#pragma once
// The parameters of one reverb core (both EFX reverbs drive it): 26 floats
// and a flag, with the EAX defaults. Ranges are enforced by the effect's
// parameter object, not here. Pan vectors are in the listener's frame:
// forward, left, up.

namespace vell3::fx {

struct EAXReverbParameters {
    float roomRolloffFactor = 0.0f;      // not used by the core
    float airAbsorptionGainHF = 0.994f;  // HF gain per metre of air (limits the HF decay)
    float density = 1.0f;                // share of the late lines that are active, 0..1
    float diffusion = 1.0f;              // scales every all-pass gain and the echo feedback
    float gain = 0.32f;                  // overall gain
    float gainHF = 0.89f;                // output gain at hfReference
    float gainLF = 1.0f;                 // output gain at lfReference
    float decayTime = 1.49f;             // seconds to -60 dB at mid frequencies
    float decayHFRatio = 0.83f;          // HF decay time / decayTime
    float decayLFRatio = 1.0f;           // LF decay time / decayTime
    float reflectionsGain = 0.05f;
    float reflectionsDelay = 0.007f;               // seconds
    float reflectionsPan[3] = {0.0f, 0.0f, 0.0f};  // forward, left, up
    float lateReverbGain = 1.26f;
    float lateReverbDelay = 0.011f;               // seconds
    float lateReverbPan[3] = {0.0f, 0.0f, 0.0f};  // forward, left, up
    float echoTime = 0.25f;                       // seconds
    float echoDepth = 0.0f;
    float modulationTime = 0.25f;  // seconds per cycle
    float modulationDepth = 0.0f;
    float hfReference = 5000.0f;  // Hz
    float lfReference = 250.0f;   // Hz
    bool decayHFLimit = true;
};

}  // namespace vell3::fx
