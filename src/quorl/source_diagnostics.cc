/*
 * Formats one source as a single line of name=value fields. writeSourceDiagnostics emits the
 * fields in a fixed order and hands the two enumerations to writeState and writeType, which fall
 * back to writeUnknown for values they have no word for. A deleted source ends its line straight
 * after the state. The source is only read, and the text goes straight to the caller's stream.
 */
#include "quorl/source_diagnostics.h"

#include <ios>

#include "vell3core/gf/filter_parameters.h"

namespace quorl {

namespace {

void writeUnknown(std::ostream& out, std::int32_t value) {
    // std::hex sticks to the stream, so std::dec has to follow, or later integers such as the
    // buffer count would print in hexadecimal.
    out << "??? (" << std::hex << value << std::dec << ")";
}

void writeState(std::ostream& out, const Source& source) {
    switch (source.state) {
    case AL_INITIAL:
        out << "initial";
        break;
    case AL_PLAYING:
        out << (source.looping ? "looping" : "playing");
        break;
    case AL_PAUSED:
        out << "paused";
        break;
    case AL_STOPPED:
        out << "stopped";
        break;
    default:
        writeUnknown(out, source.state);
        break;
    }
}

void writeType(std::ostream& out, std::int32_t type) {
    switch (type) {
    case AL_STATIC:
        out << "static";
        break;
    case AL_STREAMING:
        out << "streaming";
        break;
    case AL_UNDETERMINED:
        out << "undetermined";
        break;
    default:
        writeUnknown(out, type);
        break;
    }
}

const char* flag(bool value) { return value ? "T" : "F"; }

}  // namespace

std::ostream& writeSourceDiagnostics(const Source& source, std::ostream& out) {
    out << "state=";
    if (source.deleted) {
        out << "deleted\n";
        return out;
    }
    writeState(out, source);
    out << " type=";
    writeType(out, source.type);
    const std::uint32_t buffers = source.queue.getLength();
    out << " pitch=" << source.pitch << " buffers=" << buffers;
    if (buffers != 0) {
        out << " channels=" << source.queue[0]->channels
            << " format=" << source.queue[0]->formatName();
    } else {
        out << " channels=n/a  format=n/a";
    }
    out << " overwrite_buf=" << flag(source.overwrite_buf);
    // buf_pointer carries 16 fractional bits, and the division drops them: 98304 (1.5 frames)
    // gives position 1.
    const std::uint64_t position = source.buf_pointer / 65536;
    out << " buf_index=" << source.buf_index << " buf_pointer=" << position;
    // The index test keeps queue[buf_index] inside the queue. A source still in frame 0 gets no
    // bracket.
    if (position != 0 && source.buf_index < buffers) {
        const Buffer& current = *source.queue[source.buf_index];
        out << "(";
        if (current.frames != 0) {
            // Whole percent, rounded down: frame 12000 of 48000 prints 25.
            out << position * 100 / current.frames;
        } else {
            out << "n/a";
        }
        out << "%"
            << "," << current.frequency * 0.001f << "kHz"
            << ")";
    }
    out << " unqueued=" << source.unqueued << " looping=" << flag(source.looping)
        << " gain=" << source.gain;
    out << " dFilter=" << source.directFilterName << "("
        << vell3::gf::filterParametersText(source.directFilter) << ") location=<"
        << source.location[0] << "," << source.location[1] << "," << source.location[2] << ">";
    for (const SourceBaseParameters::AuxSend& send : source.sends) {
        out << " send("
            << "slot=" << send.slot << "," << vell3::gf::filterParametersText(send.filter) << ")";
    }
    out << "\n";
    return out;
}

}  // namespace quorl
