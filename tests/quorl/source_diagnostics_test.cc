/*
 * Fills Source records by hand, has writeSourceDiagnostics write each one into a string stream and
 * compares the resulting text, down to its spaces and the order of its parts. Buffers for the
 * queues come from TestBuffers, and a record that holds some is marked deleted at the end of its
 * test.
 */
#include "quorl/source_diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_buffers.h"

namespace {

using namespace quorl;

std::string lineOf(const Source& source) {
    std::ostringstream out;
    writeSourceDiagnostics(source, out);
    return out.str();
}

TEST(SourceDiagnostics, FixedSource) {
    test::TestBuffers buffers;
    Source source;
    Buffer* list[] = {buffers.make(200, AL_FORMAT_STEREO16, 22050.0f),
                      buffers.make(200, AL_FORMAT_STEREO16, 22050.0f)};
    ASSERT_TRUE(source.queueBuffers(list, 2));
    source.state = AL_PLAYING;
    source.looping = true;
    source.pitch = 1.25f;
    source.gain = 0.5f;
    source.buf_index = 1;
    // The position is fixed point with 16 fraction bits: the 123 is part of a frame and is
    // dropped, so 50 is printed, and 50 of 200 frames gives 25%.
    source.buf_pointer = (50ull << 16) + 123;
    source.unqueued = 3;
    source.overwrite_buf = false;
    source.directFilterName = 4;
    source.location[0] = 1.5f;
    source.location[1] = -2.0f;
    source.location[2] = 0.0f;
    vell3::gf::FilterParameters lowPass;
    lowPass.setType(vell3::gf::FilterParameters::kLowPass);
    lowPass.gainHF = 0.25f;
    source.directFilter = lowPass;
    source.setAuxSend(2, 0, 0, vell3::gf::FilterParameters());
    EXPECT_EQ(lineOf(source),
              "state=looping type=streaming pitch=1.25 buffers=2 channels=2 "
              "format=stereo_pcm16 overwrite_buf=F buf_index=1 buf_pointer=50(25%,22.05kHz) "
              "unqueued=3 looping=T gain=0.5 dFilter=4(LowPass(gain=1,gainHF=0.25,slope=0)) "
              "location=<1.5,-2,0> send(slot=2,Null)\n");
    source.markDeleted();
}

// The percentage and rate come from the current buffer, and only when the
// position (in whole frames) is not 0 and the index lies within the queue.
TEST(SourceDiagnostics, PositionPartFollowsTheCurrentBuffer) {
    test::TestBuffers buffers;
    Source source;
    Buffer* list[] = {buffers.make(200, AL_FORMAT_MONO16, 22050.0f),
                      buffers.make(400, AL_FORMAT_MONO16, 22050.0f)};
    ASSERT_TRUE(source.queueBuffers(list, 2));
    list[1]->frequency = 44100.0f;  // a queue is one rate; tells the two apart
    source.state = AL_PLAYING;
    struct Case {
        std::uint32_t index;
        std::uint64_t pointer;
        const char* text;  // from " buf_pointer=" to " unqueued="
    };
    // In the first row, 100 of the second buffer's 400 frames gives 25%. Position 123 is less than
    // one frame and prints as a bare 0. Index 2 lies past the two buffers, which leaves the frame
    // count without percentage or rate.
    const Case cases[] = {
        {1, 100ull << 16, "100(25%,44.1kHz)"},
        {0, 50ull << 16, "50(25%,22.05kHz)"},
        {1, 300ull << 16, "300(75%,44.1kHz)"},
        {1, 0, "0"},
        {0, 123, "0"},
        {2, 10ull << 16, "10"},
    };
    for (const Case& k : cases) {
        source.buf_index = k.index;
        source.buf_pointer = k.pointer;
        // The text on both sides pins the match, so a bare 0 or 10 can't pass when a bracketed
        // part follows it.
        EXPECT_NE(lineOf(source).find(std::string(" buf_pointer=") + k.text + " unqueued="),
                  std::string::npos)
            << lineOf(source);
    }
    source.markDeleted();
}

TEST(SourceDiagnostics, EmptyDeletedAndUnknownSources) {
    Source source;
    EXPECT_EQ(lineOf(source),
              "state=initial type=undetermined pitch=1 buffers=0 channels=n/a  format=n/a "
              "overwrite_buf=T buf_index=0 buf_pointer=0 unqueued=0 looping=F gain=1 "
              "dFilter=0(Null) location=<0,0,0>\n");
    source.state = 0x1234;
    source.type = 0xABC;
    source.looping = true;
    // Unknown values are printed in hex, and looping doesn't turn an unknown state into
    // state=looping.
    EXPECT_EQ(lineOf(source).substr(0, 40), "state=??? (1234) type=??? (abc) pitch=1 ");
    // Deletion wins over the state and type set above and cuts the line short.
    source.deleted = true;
    EXPECT_EQ(lineOf(source), "state=deleted\n");
}

}  // namespace
