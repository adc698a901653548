/*
 * Turns a DirectSound result code into an exception with a readable message.
 * checkDirectSoundResult lets 0 through, looks any other code up in a fixed table and throws
 * DirectSoundException with the text found, or with a general one. withFailureCause adds the
 * reason the device layer noted for that code, if there is one. Reading that reason also takes it
 * from the layer, so the message has to be built just once per failure.
 */
#include "pipe/directsound/direct_sound_exception.h"

#include <string>

#include "platform/dsound/system_error.h"

namespace audiopipe::directsound {

// Defined out of line so that each class's virtual table is emitted here and not in every user of
// the header.
DirectSoundException::~DirectSoundException() = default;
LayoutDeniedException::~LayoutDeniedException() = default;

namespace {

// Each text ends with a full stop, so a cause can follow it as a sentence of its own.
struct ResultText {
    std::uint32_t code;
    const char* text;
};

// DirectSound's documented codes with the texts users of this system see.
constexpr ResultText kTexts[] = {
    {0x0878000Au, "The buffer was created, but another 3D algorithm was substituted."},
    {0x80004001u, "The function called is not supported at this time."},
    {0x80004002u, "The requested COM interface is not available."},
    {0x80004005u, "An undetermined error occurred inside the DirectSound subsystem."},
    {0x80040110u, "The object does not support aggregation."},
    {0x80070005u, "The request failed because access was denied."},
    {0x8007000Eu,
     "The DirectSound subsystem could not allocate sufficient memory to complete the caller's request."},
    {0x80070057u, "An invalid parameter was passed to the returning function."},
    {0x8878000Au,
     "The request failed because resources, such as a priority level, were already in use by another caller."},
    {0x8878001Eu,
     "The buffer control (volume, pan, and so on) requested by the caller is not available. Controls must "
     "be specified when the buffer is created, using the dwFlags member of DSBUFFERDESC."},
    {0x88780032u, "This function is not valid for the current state of this object."},
    {0x88780046u, "A cooperative level of DSSCL_PRIORITY or higher is required."},
    {0x88780064u, "The specified wave format is not supported."},
    {0x88780078u,
     "No sound driver is available for use, or the given GUID is not a valid DirectSound device ID."},
    {0x88780082u, "The object is already initialized."},
    {0x88780096u, "The buffer memory has been lost and must be restored."},
    {0x887800A0u,
     "Another application has a higher priority level, preventing this call from succeeding."},
    {0x887800AAu,
     "The IDirectSound8::Initialize method has not been called or has not been called successfully "
     "before other methods were called."},
    {0x887800B4u, "The buffer size is not great enough to enable effects processing."},
    {0x887800BEu,
     "A DirectSound object of class CLSID_DirectSound8 or later is required for the requested "
     "functionality. For more information, see IDirectSound8 Interface."},
    {0x887800C8u, "A circular loop of send effects was detected."},
    {0x887800D2u, "The GUID specified in an audiopath file does not match a valid mix-in buffer."},
    {0x887800DCu,
     "The effects requested could not be found on the system, or they are in the wrong order or in the "
     "wrong location; for example, an effect expected in hardware was found in software."},
    {0x88781161u, "The requested object was not found."},
};

}  // namespace

std::string withFailureCause(std::string message, platform::dsound::Result result) {
    // An empty reason means that none was noted; the message then goes back unchanged.
    const std::string cause = platform::dsound::takeFailureReason(result);
    if (!cause.empty())
        message += " The cause: " + cause + ".";
    return message;
}

void checkDirectSoundResult(platform::dsound::Result result) {
    if (result == 0)
        return;
    // Unsigned to match the table: its failure codes have the top bit set and would be negative as
    // signed 32-bit values.
    const auto code = static_cast<std::uint32_t>(result);
    for (const ResultText& t : kTexts) {
        // The table's codes are distinct, so the first match is the only one. 0x88780096 gives "A
        // DirectSound error occurred: The buffer memory has been lost and must be restored."
        if (t.code == code) {
            throw DirectSoundException(
                withFailureCause(std::string("A DirectSound error occurred: ") + t.text, result));
        }
    }
    // The code number is not part of the message, so a noted cause is the only detail a reader
    // gets here.
    throw DirectSoundException(withFailureCause("Unknown error.", result));
}

}  // namespace audiopipe::directsound
