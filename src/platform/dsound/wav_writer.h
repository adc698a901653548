#pragma once
// Writes a WAV file with a WAVE_FORMAT_EXTENSIBLE "fmt " chunk, frame by frame.
// The header carries the true sizes after finish(); until then a reader sees
// zero-length chunks. A WAV file cannot hold more than 4 GiB: frames beyond
// that are dropped and truncated() turns true. When the disk fills (or any
// write fails) appending stops, and finish() counts only the whole frames
// that reached the file, cutting off a partial one, so the header always
// describes what the file holds; errno then tells the reason.

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dsound/types.h"

namespace platform::dsound {

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or empties) the file and writes the header. False on failure.
    bool open(const std::string& path, const WaveFormatExtensible& format);
    // Opens `path` as one capture of this process's session: when this
    // process last closed a capture at the same path with the same format,
    // and the file still is exactly what that capture left (its header and
    // its size), the new frames continue its data chunk, so that a device
    // reopened at every restart keeps the whole session. A capture that had
    // failed stays ended (a gap would be worse). Any other case (first use of
    // the path in this process, another format, a file changed meanwhile)
    // starts a new file as open() does. close() records what the file holds.
    bool openContinuing(const std::string& path, const WaveFormatExtensible& format);
    // Forgets every recorded session, as a new process would (for tests).
    static void forgetSessions();
    // Appends whole frames (bytes is a multiple of the frame size). False when
    // the file cannot be written (and for every later call: a capture with a
    // gap would be worse than one that ends early).
    bool append(const void* data, std::size_t bytes);
    // Flushes, writes the sizes of what the file really holds into the header;
    // appending may go on. False (errno set) when any write failed.
    bool finish();
    // finish(), then closes the file.
    bool close();

    bool isOpen() const { return file_ != nullptr; }
    std::uint64_t framesWritten() const {
        return dataBytes_ / (format_.blockAlign ? format_.blockAlign : 1);
    }
    bool truncated() const { return truncated_; }
    // A write failed: the capture ends before the frames appended.
    bool failed() const { return failed_; }

    // Size of the header before the sample data: RIFF, fmt (40) and data heads.
    static constexpr std::uint32_t kHeaderBytes = 12 + 8 + 40 + 8;

private:
    bool writeHeader();
    // The header for the current format and data size (kHeaderBytes bytes).
    void headerBytes(unsigned char* h) const;
    // Takes the file over from a recorded session; false leaves nothing open.
    bool resume(const std::string& path, const WaveFormatExtensible& format,
                std::uint64_t dataBytes, bool failed);
    // Flushes and sets dataBytes_ to the whole frames the file holds.
    bool settleDataSize();

    std::FILE* file_ = nullptr;
    WaveFormatExtensible format_{};
    std::uint64_t dataBytes_ = 0;
    bool truncated_ = false;
    bool failed_ = false;
    std::string sessionPath_;  // set by openContinuing: recorded at close()
};

}  // namespace platform::dsound
