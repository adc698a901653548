/*
 * Writes a WAV file whose header is kept in step with the data that reached the file. append()
 * only counts and buffers; finish() compares that count with the real file size, corrects it and
 * rewrites the header, and close() does the same before closing. Files opened through
 * openContinuing() also leave their format, size and failure state in a process-wide table,
 * guarded by its own mutex, so that a later writer for the same path can go on where the last one
 * ended.
 */
#include "platform/dsound/wav_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::dsound {

namespace {

// Writes byte by byte, so the result is little-endian, as WAV requires, whatever the host's order.
void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Largest data chunk whose RIFF size still fits in 32 bits.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (WavWriter::kHeaderBytes - 8);

bool sameFormat(const WaveFormatExtensible& a, const WaveFormatExtensible& b) {
    return a.formatTag == b.formatTag && a.channels == b.channels &&
           a.samplesPerSec == b.samplesPerSec && a.avgBytesPerSec == b.avgBytesPerSec &&
           a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample &&
           a.extraBytes == b.extraBytes && a.validBitsPerSample == b.validBitsPerSample &&
           a.channelMask == b.channelMask && a.subFormat == b.subFormat;
}

// What the captures of this process left at each path when they closed.
struct Session {
    WaveFormatExtensible format;
    std::uint64_t dataBytes = 0;
    bool failed = false;
};

struct Sessions {
    std::mutex mutex;
    std::map<std::string, Session> byPath;
};

// Never destroyed: a device may close its capture while the process exits.
Sessions& sessions() {
    static Sessions* all = new Sessions;
    return *all;
}

}  // namespace

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::string& path, const WaveFormatExtensible& format) {
    close();
    format_ = format;
    dataBytes_ = 0;
    truncated_ = false;
    failed_ = false;
    file_ = std::fopen(path.c_str(), "wb+");
    if (!file_)
        return false;
    if (!writeHeader()) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

bool WavWriter::openContinuing(const std::string& path, const WaveFormatExtensible& format) {
    close();
    Session session;
    bool known = false;
    {
        // The lock covers only the lookup; the entry is copied so that the file work below runs
        // without it.
        Sessions& all = sessions();
        std::lock_guard<std::mutex> lock(all.mutex);
        auto found = all.byPath.find(path);
        if (found != all.byPath.end()) {
            session = found->second;
            known = true;
        }
    }
    // Any mismatch falls through to open(), which empties the file and starts a new capture.
    const bool continued = known && sameFormat(session.format, format) &&
                           resume(path, format, session.dataBytes, session.failed);
    if (!continued && !open(path, format))
        return false;
    // Set only once a file is open, because close() records a session for whatever path stands
    // here.
    sessionPath_ = path;
    return true;
}

bool WavWriter::resume(const std::string& path, const WaveFormatExtensible& format,
                       std::uint64_t dataBytes, bool failed) {
    // Unlike the "wb+" in open(), this mode keeps the contents and fails when the file does not
    // exist.
    file_ = std::fopen(path.c_str(), "rb+");
    if (!file_)
        return false;
    format_ = format;
    dataBytes_ = dataBytes;
    truncated_ = dataBytes >= kMaxDataBytes;
    // A failure carries over: append() on the resumed file goes on refusing data.
    failed_ = failed;
    // The file must still be the one this process wrote: the header it would
    // write now, and nothing after the data chunk.
    WavWriter expected;
    // Serves only to build the header; it has no open file, so its destructor does nothing.
    expected.format_ = format;
    expected.dataBytes_ = dataBytes;
    unsigned char header[kHeaderBytes];
    unsigned char wanted[kHeaderBytes];
    expected.headerBytes(wanted);
    struct stat status;
    // The closing seek is needed twice over: it puts later appends behind the existing data, and C
    // requires a reposition between reading and writing on one stream.
    const bool intact = std::fread(header, 1, kHeaderBytes, file_) == kHeaderBytes &&
                        std::memcmp(header, wanted, kHeaderBytes) == 0 &&
                        ::fstat(::fileno(file_), &status) == 0 &&
                        static_cast<std::uint64_t>(status.st_size) == kHeaderBytes + dataBytes &&
                        std::fseek(file_, 0, SEEK_END) == 0;
    if (!intact) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

// Afterwards openContinuing() starts each path afresh, until a writer that closes records it
// again.
void WavWriter::forgetSessions() {
    Sessions& all = sessions();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.byPath.clear();
}

void WavWriter::headerBytes(unsigned char* h) const {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the 8 bytes of its own tag and size field; kMaxDataBytes keeps this
    // sum within 32 bits.
    put32(h + 4, static_cast<std::uint32_t>(kHeaderBytes - 8 + dataBytes_));
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 40);
    unsigned char* f = h + 20;
    put16(f + 0, format_.formatTag);
    put16(f + 2, format_.channels);
    put32(f + 4, format_.samplesPerSec);
    put32(f + 8, format_.avgBytesPerSec);
    put16(f + 12, format_.blockAlign);
    put16(f + 14, format_.bitsPerSample);
    put16(f + 16, format_.extraBytes);
    put16(f + 18, format_.validBitsPerSample);
    put32(f + 20, format_.channelMask);
    std::memcpy(f + 24, format_.subFormat.bytes, 16);
    std::memcpy(h + 60, "data", 4);
    put32(h + 64, static_cast<std::uint32_t>(dataBytes_));
}

bool WavWriter::writeHeader() {
    unsigned char h[kHeaderBytes];
    headerBytes(h);
    // Ends at the end of the file, so that append() can go on after a finish().
    return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h &&
           std::fseek(file_, 0, SEEK_END) == 0;
}

bool WavWriter::append(const void* data, std::size_t bytes) {
    if (!file_ || failed_)
        return false;
    std::uint64_t room = kMaxDataBytes - dataBytes_;
    if (bytes > room) {
        std::uint32_t align = format_.blockAlign ? format_.blockAlign : 1;
        // Cuts to whole frames: with 8-byte frames and 20 bytes of room, 16 are written. Once less
        // than a frame fits, the count becomes 0 and the call still succeeds, so a full file is
        // not reported as a failure.
        bytes = static_cast<std::size_t>(room / align * align);
        truncated_ = true;
    }
    if (bytes == 0)
        return true;
    // Buffered bytes may still fail to reach the disk; finish() counts what
    // actually did.
    dataBytes_ += bytes;
    // The bytes are already counted in full here, so after a short write settleDataSize() finds
    // the file smaller than the count and corrects it.
    if (std::fwrite(data, 1, bytes, file_) != bytes) {
        failed_ = true;
        return false;
    }
    return true;
}

bool WavWriter::settleDataSize() {
    const bool flushed = std::fflush(file_) == 0;
    // Saved at once because the calls below may overwrite errno, and the caller reports the reason
    // for the failed flush.
    const int flushError = errno;
    struct stat status;
    if (::fstat(::fileno(file_), &status) != 0)
        return false;
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t onDisk = size > kHeaderBytes ? size - kHeaderBytes : 0;
    if (onDisk < dataBytes_) {
        // Only whole frames count; a partly written one is cut off so that
        // the file ends where the data chunk says.
        const std::uint32_t align = format_.blockAlign ? format_.blockAlign : 1;
        // With 8-byte frames and 20 data bytes on disk, the count drops to 16 and the last 4 bytes
        // are cut off below.
        dataBytes_ = onDisk / align * align;
        failed_ = true;
    }
    if (size != kHeaderBytes + dataBytes_ &&
        ::ftruncate(::fileno(file_), static_cast<off_t>(kHeaderBytes + dataBytes_)) != 0)
        return false;
    errno = flushError;
    return flushed;
}

bool WavWriter::finish() {
    if (!file_)
        return false;
    // Must precede writeHeader(), which takes its sizes from the corrected dataBytes_.
    const bool settled = settleDataSize();
    const int error = errno;
    // The header is rewritten in place, which needs no room on the disk.
    const bool headed = writeHeader() && std::fflush(file_) == 0;
    // The first failure is the one worth reporting, so its errno replaces what the header write
    // left behind.
    if (!settled)
        errno = error;
    // An earlier failed append makes this false even when the header was written well.
    return settled && headed && !failed_;
}

bool WavWriter::close() {
    if (!file_)
        return true;
    bool ok = finish();
    // fclose() stands first in the condition so that it runs even when finish() has failed.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!sessionPath_.empty()) {
        // The next openContinuing checks this against the file before it
        // appends, so a close that failed half way costs only the continuation.
        Sessions& all = sessions();
        std::lock_guard<std::mutex> lock(all.mutex);
        // Recorded after finish(), so the size is the settled one that resume() will compare with
        // the file.
        all.byPath[sessionPath_] = Session{format_, dataBytes_, failed_};
        sessionPath_.clear();
    }
    return ok;
}

}  // namespace platform::dsound
