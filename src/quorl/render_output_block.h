#pragma once
// quorl::RenderOutputBlock: one rendered block on its way from the block
// renderer to the decoder stage and the foldback capture. The render thread
// builds one per chain with block-size frames and the decoder's channel
// feeds; the block renderer fills it once per block; readers only read it.
// Render thread only (the decoder stage reads it on the render thread or
// after a hand-over that copies it).

#include "math/bus.h"
#include "math/float_tuple_vector.h"

namespace quorl {

struct RenderOutputBlock {
    hcml::ac::Bus soundField;          // (order + 1)^2 channels, ACN order
    hcml::FloatTupleVector lfe;        // the LFE effect's output
    hcml::FloatTupleVector dialogue;   // the dialogue effect's output
    bool hasLfeChannels = false;       // the decoder feeds LFE samples to an output
    bool hasDialogueChannels = false;  // the decoder feeds dialogue samples to an output
    bool lfeWritten = false;           // an effect slot wrote `lfe` in this block
    bool dialogueWritten = false;      // an effect slot wrote `dialogue` in this block

    // Sizes all three buffers for `frames` frames and `channels` sound-field
    // channels. Throws slib::OutOfMemoryException.
    void resize(std::uint32_t frames, std::uint32_t channels) {
        soundField.resize(frames, channels);
        lfe.resize(frames);
        dialogue.resize(frames);
    }
};

}  // namespace quorl
