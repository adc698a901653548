#pragma once
// The sample readers: once per block each playing source is read from its
// buffer queue at the output rate. A reader walks the queue from the
// source's position, decodes the stored samples, converts the rate by
// ratio = pitch factor x the first buffer's frequency / output rate, moves
// from buffer to buffer, loops or stops at the end of the queue, and reports
// the scale that brings its raw values to -1..1.
//
// Every reader fills the whole output (FloatTupleVector::length frames, or
// Bus::frames frames of every bus channel), updates buf_index, buf_pointer
// and, at the end of a non-looping queue, state (AL_STOPPED at position 0),
// and writes the scale: the first buffer's sampleScale (linear readers:
// sampleScale / 65536, their outputs being 65536 times too large).
//
// Silence without moving: an empty queue, a pitch factor that is not above
// 0 (NaN included) or a ratio that is not a positive number give zeros and
// scale 0; the linear readers then zero their history, the sinc readers
// reset their ring and position. Ratios are capped in floating point (2^24
// for nearest and linear, 512 for sinc) before any integer conversion.
// A looping queue that yields nothing in a whole pass (only empty buffers)
// gives silence for the rest of the block; a position overshoot at the wrap
// is reduced modulo the queue's total length.
//
// Mono readers accept the six mono formats, multichannel readers every
// format with two or more channels; any other throws
// slib::IntegrityFailureException, as does a sinc state that was not set up
// from a table with the reader's tap count. Multichannel readers write the first
// min(bus channels, buffer channels) channels and zero any further bus
// channel. Render thread only, on render-copy records; no locks; nothing is
// allocated except the multichannel sinc ring when the bus's channel count
// changes (slib::OutOfMemoryException).

#include <cstdint>

#include "math/bus.h"
#include "math/float_tuple_vector.h"
#include "math/sinc_dot.h"
#include "quorl/sinc_resampler_state.h"
#include "quorl/source.h"

namespace quorl {

void readNearestMono(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                     double outputRate);
void readLinearMono(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                    double outputRate, float* linearHistory);
// N-tap sinc readers; `dot` picks the scalar or SSE inner products.
void readSincMono4(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                   double outputRate, MonoSincState& state, const hcml::SincDotOps& dot);
void readSincMono8(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                   double outputRate, MonoSincState& state, const hcml::SincDotOps& dot);
void readSincMono16(Source& source, hcml::FloatTupleVector& out, float& scale, double pitch,
                    double outputRate, MonoSincState& state, const hcml::SincDotOps& dot);

void readNearestMulti(Source& source, hcml::ac::Bus& out, float& scale, double pitch,
                      double outputRate);
void readLinearMulti(Source& source, hcml::ac::Bus& out, float& scale, double pitch,
                     double outputRate, float* linearHistory);
// What the linear readers do when they leave a buffer: its last frame (every
// channel; zeros after an IMA4 buffer) becomes x[-1] of the next one. Also
// for a render record that the merge moves past the end of its last buffer
// to the start of its queue, so that the move reads like the reader's own
// loop step. Throws slib::IntegrityFailureException for an unknown format.
void keepLinearHistory(const Buffer& left, float* linearHistory);

// Taps from the state (4, 8 or 16).
void readSincMulti(Source& source, hcml::ac::Bus& out, float& scale, double pitch,
                   double outputRate, MultiSincState& state);

}  // namespace quorl
