// The diagnostics of the block renderer: issue lines for effect slots whose
// output is not finite, and the state dump that ends a diagnostics block.

#include <iomanip>
#include <ios>

#include "quorl/aux_slot_parameters.h"
#include "quorl/block_renderer.h"
#include "quorl/source_diagnostics.h"

namespace quorl {

namespace {

void writeVector(std::ostream& out, const float* v) { out << v[0] << "," << v[1] << "," << v[2]; }

}  // namespace

// Opens the text that writeSlotIssue adds lines to and flushDiagnostics completes, logs and
// empties.
void BlockRenderer::beginDiagnostics() {
    diagnostics = true;
    diagnosticsText << "Diagnostics:\n";
}

// Reads the slot from the scene without a null test, so a scene must be set. Slots count from 0
// here and from 1 in the text.
void BlockRenderer::writeSlotIssue(std::uint32_t slot, bool inputOkay, bool okayBefore,
                                   bool okayAfter) {
    diagnosticsText << "ISSUE: aux slot " << (slot + 1) << " diagnostic:";
    if (!inputOkay) {
        diagnosticsText << " input-not-okay";
    }
    // The slot is named as the cause only when the bus was okay before it ran and not after;
    // damage that was already there is not charged to it.
    if (okayBefore && !okayAfter) {
        diagnosticsText << " output-bus-damaged";
    }
    diagnosticsText << " / ";
    writeAuxSlotText(scene->auxSlots[slot], diagnosticsText);
    diagnosticsText << "\n";
}

// Needs a scene; flushDiagnostics tests for one before calling.
void BlockRenderer::writeStateDump() {
    std::ostream& out = diagnosticsText;
    // From the first dump on, every number of the text has two decimals.
    out << std::fixed << std::setprecision(2);
    const GlobalParameters& globals = scene->globals;
    // Stream flags persist, so without std::dec the source count and later integers would also
    // come out in hexadecimal.
    out << "doppler_factor=" << globals.dopplerFactor << " doppler_vel=" << globals.dopplerVelocity
        << " speed_of_sound=" << globals.speedOfSound << " distance_model=" << std::hex
        << globals.distanceModel << std::dec << " sources_cap=" << scene->sources.getLength()
        << "\n";
    const ListenerParameters& listener = scene->listener;
    out << "listener: p=<";
    writeVector(out, listener.position);
    out << "> v=<";
    writeVector(out, listener.velocity);
    out << "> a=<";
    writeVector(out, listener.at);
    out << "> u=<";
    writeVector(out, listener.up);
    out << "> gain=" << listener.gain << " metres/unit=" << listener.metresPerUnit << "\n";
    for (std::uint32_t i = 0; i < scene->sources.getLength(); ++i) {
        const Source& source = scene->sources[i];
        // Sources with an empty queue are left out but numbers are not closed up: if only the
        // third has a queue, the text shows just source 3.
        if (source.queue.getLength() == 0) {
            continue;
        }
        out << "source " << (i + 1) << ": ";
        writeSourceDiagnostics(source, out);
    }
    for (std::uint32_t i = 0; i < scene->auxSlots.getLength(); ++i) {
        out << "aux slot " << (i + 1) << ": ";
        writeAuxSlotText(scene->auxSlots[i], out);
        out << "\n";
    }
}

void BlockRenderer::flushDiagnostics(slib::Log& target) {
    diagnostics = false;
    // Without a scene the log still receives the heading and any issue lines.
    if (scene) {
        writeStateDump();
    }
    target.log(diagnosticsText.str(), false);
    // str empties the text, while clear only resets the stream's error state. Neither touches the
    // number format, so it carries over into the next diagnostics block.
    diagnosticsText.str(std::string());
    diagnosticsText.clear();
}

}  // namespace quorl
