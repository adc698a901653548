// ctest-label: threads
// The render thread on the capture device's virtual clock: its set-up, its
// log lines, its failures, its restarts and its end-of-run line.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "quorl/config_monitor.h"
#include "quorl/render_setup.h"
#include "slib/exceptions.h"

namespace {

using namespace enginetest;

// Adds nothing to the fixture; the separate name groups the tests of a normal start and run.
class RenderThread : public EngineFixture {};

TEST_F(RenderThread, StartsAndLogsItsChain) {
    storeDocument(engineConfiguration(3));
    std::unique_ptr<quorl::Context> context = createContext();
    quorl::ServerThread* thread = context->serverThread();
    // The work and wait figures below are read from the running thread, so some blocks have to be
    // rendered first. They are also read before destroyContext, since the thread pointer comes
    // from the context.
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > 4; }));
    EXPECT_EQ(context->getBlockSize(), 512);
    EXPECT_DOUBLE_EQ(context->getFrequency(), 48000.0);
    // 48000 / 512 is 93.75 blocks per second, which the start line in the log shows rounded to
    // 93.8Hz.
    EXPECT_FLOAT_EQ(static_cast<float>(context->getRefresh()), 48000.0f / 512.0f);
    EXPECT_GT(thread->getLongestBlockWork(), 0);
    EXPECT_GE(thread->getLongestBlockWork(), thread->getLongestApiWait());
    destroyContext(context);
    const std::vector<std::string> lines = loggedLines();
    EXPECT_TRUE(
        hasLine(lines, "I Quenvaris: Renderer started (refresh rate 93.8Hz, block size 512)."));
    EXPECT_TRUE(hasLine(lines, "I Quenvaris: Decoder started (sample rate 48kHz)."));
}

TEST_F(RenderThread, PlaysASourceThroughTheDecoderToTheDevice) {
    storeDocument(engineConfiguration(3));
    std::unique_ptr<quorl::Context> context = createContext();
    quorl::ServerThread* thread = context->serverThread();
    playConstant(*context, 0.25f, -0.5f, 0, -0.866f);  // at the left speaker, 30 degrees left
    // Counting starts after the source is set playing, so the 20 blocks waited for are rendered
    // with it present. They amount to 20 * 512 = 10240 frames, the least that the size check on
    // the capture asks for.
    const std::uint64_t blocks = thread->getBlockCount();
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > blocks + 20; }));
    destroyContext(context);
    const std::uint16_t channels = pipetest::captureChannelCount(capture);
    // The loop below reads samples i and i + 1 of each frame, so a capture with fewer than two
    // channels must stop the test here.
    ASSERT_GE(channels, 2);
    const std::vector<std::int32_t> samples = pipetest::readCapture(capture);
    ASSERT_GT(samples.size(), std::size_t{channels} * 20 * 512);
    double left = 0;
    double right = 0;
    // Steps frame by frame and leaves out an incomplete frame at the end. Dividing by 2 to the
    // 31st brings the 32-bit samples to the range -1 to 1, and the absolute values are summed so
    // that the two halves of a wave do not cancel.
    for (std::size_t i = 0; i + channels <= samples.size(); i += channels) {
        left += std::fabs(samples[i] / 2147483648.0);
        right += std::fabs(samples[i + 1] / 2147483648.0);
    }
    EXPECT_GT(left, 0.0);
    // The library's stereo decoder spreads a source over both speakers; the
    // speaker it stands at still plays clearly louder.
    EXPECT_GT(left, 1.3 * right);
}

}  // namespace

namespace {

using namespace enginetest;

// Turns a failed start into its message, so that tests can compare the text. A start that succeeds
// is taken down again at once, which lets one test make several starts in a row.
class RenderThreadStart : public EngineFixture {
protected:
    // The message of the start's failure, or "" when it started.
    std::string startFailure(double frequency = -1.0) {
        try {
            std::unique_ptr<quorl::Context> context = createContext(frequency);
            destroyContext(context);
            // Only BadStateException is turned into a message; another exception type leaves the
            // helper and fails the test, so a start must wrap its causes in that type.
            return "";
        } catch (const slib::BadStateException& e) {
            return e.what();
        }
    }
};

TEST_F(RenderThreadStart, WithoutALibraryFailsAndLogsWhy) {
    storeDocument(engineConfiguration(3));
    setLibraryPath("");
    const std::string why =
        "No format library is configured. Register one with: qvlibbuild "
        "--register FILE (the build writes build/library/quenvaris.afl).";
    // The same reason has to reach two readers: the caller gets it behind "Failed to start: ", the
    // log behind "Exception: ".
    EXPECT_EQ(startFailure(), "Failed to start: " + why);
    EXPECT_TRUE(hasLine(loggedLines(), "E Quenvaris: Exception: " + why));
}

TEST_F(RenderThreadStart, ReportsEachKindOfSetUpFailure) {
    storeDocument(engineConfiguration(3));
    setLibraryPath(root.path() + "/missing.afl");
    // rfind with position 0 can match at the start alone, so this is a prefix test. The text after
    // the prefix comes from the underlying error and is left open.
    EXPECT_EQ(startFailure().rfind("Failed to start: Unable to locate format library. You probably "
                                   "need to reinstall. The error was: ",
                                   0),
              0u);

    // The library is made valid again first, so that the next failure comes from the speakers and
    // not from the missing file.
    setLibraryPath(library + "/quenvaris.afl");
    ds::injectFailure(ds::Call::CreateSoundBuffer, ds::kErrGeneric, 1, true);
    const std::string speakers = startFailure();
    EXPECT_EQ(speakers.rfind("Failed to start: Have you run the configuration program? Failed to "
                             "set up speakers: ",
                             0),
              0u)
        << speakers;
    // The injected failure must be gone before the sample rate case, or that start could stop at
    // the speakers again and report the wrong cause.
    ds::clearInjectedFailures();

    vell3::Configuration config = engineConfiguration(3);
    // With the application's rate ignored, the default rate decides, and its 0 reaches the check
    // under test.
    config.Engine.IgnoreGameSampleRate = true;
    config.Engine.DefaultSampleRate = 0;
    quorl::storeConfiguration(config);  // active as it is, without the reader's checks
    EXPECT_EQ(startFailure(), "Failed to start: Bad sample rate in configuration: 0");
}

// A start that fails for a reason the output layer or the settings know puts
// that reason into the log line, not only which step failed.
TEST_F(RenderThreadStart, TheLogLineOfAFailedStartNamesItsCause) {
    const std::string missingFolder = root.path() + "/no-such-folder/capture.wav";
    struct Case {
        const char* what;
        std::string deviceTable;  // empty: the fixture's capture device
        bool withLibrary;
        std::vector<std::string> causeParts;
    };
    const Case cases[] = {
        {"misspelt key",
         "type=null; name=Silent\ntype=wav; name=Capture; chanels=6; path=/tmp/x.wav",
         true,
         {"line 2: unknown key 'chanels'"}},
        {"unknown type",
         "type=wave; name=Capture; path=/tmp/x.wav",
         true,
         {"line 1: bad value 'wave' for 'type'"}},
        {"capture folder missing",
         "type=wav; name=Capture; clock=virtual; path=" + missingFolder,
         true,
         {"the file '" + missingFolder + "' cannot be created (No such file or directory)"}},
        {"no library", "", false, {"No format library is configured.", "qvlibbuild --register"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh configuration state, so nothing active from the case
        // before takes part in its start.
        quorl::resetConfigurationStateForTests();
        storeDocument(engineConfiguration(3));
        if (!c.deviceTable.empty())
            useDevice(c.deviceTable);
        setLibraryPath(c.withLibrary ? library + "/quenvaris.afl" : "");
        // The log keeps growing over the cases. Remembering its length limits the search below to
        // lines of this start; an exception line of an earlier case cannot satisfy the check.
        const std::size_t linesBefore = loggedLines().size();
        const std::string failure = startFailure();
        // An empty message means the start succeeded, and then there is no cause to look for.
        ASSERT_FALSE(failure.empty());
        const std::vector<std::string> lines = loggedLines();
        std::string exceptionLine;
        for (std::size_t i = linesBefore; i < lines.size(); ++i) {
            if (lines[i].rfind("E Quenvaris: Exception: ", 0) == 0)
                exceptionLine = lines[i];
        }
        for (const std::string& part : c.causeParts) {
            EXPECT_NE(exceptionLine.find(part), std::string::npos) << exceptionLine;
            EXPECT_NE(failure.find(part), std::string::npos) << failure;
        }
        // Puts the capture device back. The last case has an empty device table and relies on
        // this: with the missing folder still set, its start could fail for the device instead of
        // the library.
        useDevice("type=wav; name=Capture; clock=virtual; path=" + capture);
    }
}

TEST_F(RenderThreadStart, AsksForTheApplicationRateUnlessTheConfigurationIgnoresIt) {
    vell3::Configuration config = engineConfiguration(1);
    storeDocument(config);
    {
        // The inner scope ends the first context before the settings change, so the second request
        // for 44100 is answered by a new start and not by a restart of a running chain.
        std::unique_ptr<quorl::Context> context = createContext(44100.0);
        EXPECT_DOUBLE_EQ(context->getFrequency(), 44100.0);
        destroyContext(context);
    }
    config.Engine.IgnoreGameSampleRate = true;
    quorl::storeConfiguration(config);
    std::unique_ptr<quorl::Context> context = createContext(44100.0);
    // The request is the same 44100 as before; with the flag set it has no effect and the chain
    // runs at 48000.
    EXPECT_DOUBLE_EQ(context->getFrequency(), 48000.0);
    destroyContext(context);
}

}  // namespace

namespace {

using namespace enginetest;

// Every file of a folder with its contents.
std::map<std::string, std::string> folderContents(const std::string& folder) {
    // Maps file name to bytes, so two results are equal only if no file was added, removed,
    // renamed or altered. Subfolders are not entered, and a change inside one would go unseen.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().filename().string()] = qvtest::readFileBytes(entry.path().string());
        }
    }
    return files;
}

class RenderThreadLibrary : public EngineFixture {};

// A rate for which the library holds no transform makes the set-up generate
// one; only a writable library keeps it.
TEST_F(RenderThreadLibrary, AReadOnlyConfigurationNeverWritesTheLibraryAWritableOneDoes) {
    // The read-only pass must come first. After the writable pass the library already holds the
    // transform for 32000, nothing would need generating, and an unchanged folder would prove
    // nothing.
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        vell3::Configuration config = engineConfiguration(1);
        config.Engine.IsReadOnly = readOnly;
        quorl::storeConfiguration(config);
        const std::map<std::string, std::string> before = folderContents(library);
        std::unique_ptr<quorl::Context> context = createContext(32000.0);
        EXPECT_DOUBLE_EQ(context->getFrequency(), 32000.0);
        destroyContext(context);
        // The folder is read again after the context is gone, so whatever the run wrote is
        // included.
        const bool unchanged = folderContents(library) == before;
        // One comparison covers both passes: read-only demands an unchanged folder, writable
        // demands a changed one.
        EXPECT_EQ(unchanged, readOnly);
    }
}

}  // namespace

namespace {

using namespace enginetest;

class RenderThreadRun : public EngineFixture {};

TEST_F(RenderThreadRun, AStopDuringTheSetUpSkipsRenderingAndStillWritesTheEndOfRunLine) {
    storeDocument(engineConfiguration(3));
    // The context is built directly and the thread is a local object, because the probe has to be
    // in place before the thread starts; createContext would return with the thread already
    // started.
    quorl::Context context(0);
    {
        quorl::ServerThread thread;
        // Asks for the stop from within the set-up. The set-up still completes, as the start line
        // in the log shows, but the block count stays at 0.
        thread.setUpProbe = [&thread] { thread.requestStop(); };
        thread.startAndWait(context, context.foldback, pool, -1.0, 25.0);
        thread.awaitEnd();  // owed for the requestStop
        EXPECT_EQ(thread.getBlockCount(), 0u);
        EXPECT_FALSE(thread.isRunning());
    }
    const std::vector<std::string> lines = loggedLines();
    EXPECT_TRUE(
        hasLine(lines, "I Quenvaris: Renderer started (refresh rate 93.8Hz, block size 512)."));
    EXPECT_TRUE(hasLine(
        lines,
        "I Quenvaris: Ran with 0 sources and 0 effect slots. Suspend/process was not used."));
    EXPECT_TRUE(hasLine(lines, "I Quenvaris: Stopped Quenvaris."));
}

TEST_F(RenderThreadRun, AChangedConfigurationRestartsTheChainWithItsOrder) {
    storeDocument(engineConfiguration(3));
    std::unique_ptr<quorl::Context> context = createContext();
    quorl::ServerThread* thread = context->serverThread();
    // Lets the chain of order 3 render before the document changes, so that what follows is a
    // restart of a running chain.
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > 2; }));
    storeDocument(engineConfiguration(2));
    // The first start counts as one set-up, so 2 means the chain was built again.
    ASSERT_TRUE(waitFor([&] { return thread->getSetUpCount() >= 2; }));
    // Taken after the second set-up is seen, so the further blocks waited for show that the new
    // chain renders and was not merely built.
    const std::uint64_t blocksAfterRestart = thread->getBlockCount();
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > blocksAfterRestart + 2; }));
    destroyContext(context);
    const std::vector<std::string> lines = loggedLines();
    EXPECT_TRUE(hasLine(lines, "I Quenvaris: Restarting because of configuration change."));
    EXPECT_TRUE(
        hasLine(lines, "I Quenvaris: Using decoder of order 3 for 'Stereo', method 'Max rE'."));
    EXPECT_TRUE(
        hasLine(lines, "I Quenvaris: Using decoder of order 2 for 'Stereo', method 'Max rE'."));
}

// The parameter is the verbose logging switch, handed to engineConfiguration as its second
// argument.
class RenderThreadUndefinedAudio : public EngineFixture,
                                   public ::testing::WithParamInterface<bool> {};

// The diagnostics text goes to the driver's log as an information entry; it
// must get there whether or not verbose logging is on.
TEST_P(RenderThreadUndefinedAudio, RestartsTheChainAfterADiagnosticsBlock) {
    storeDocument(engineConfiguration(2, GetParam()));
    std::unique_ptr<quorl::Context> context = createContext();
    quorl::ServerThread* thread = context->serverThread();
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > 2; }));
    // Not-a-number samples are what makes the output undefined and sets off the restart.
    playConstant(*context, std::numeric_limits<float>::quiet_NaN(), 0, 0, -1, 600, false);
    ASSERT_TRUE(waitFor([&] { return thread->getSetUpCount() >= 2; }));
    const std::uint64_t blocksAfterRestart = thread->getBlockCount();
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > blocksAfterRestart + 2; }));
    destroyContext(context);
    const std::vector<std::string> lines = loggedLines();
    EXPECT_TRUE(hasLine(lines,
                        "E Quenvaris: Scheduling restart because of undefined audio. The "
                        "next block will produce diagnostics."));
    EXPECT_TRUE(hasLineStarting(lines, "I Quenvaris: Diagnostics:\n"));
    // The restart must be put down to the audio; the line for a configuration change would name
    // the wrong reason.
    EXPECT_FALSE(hasLine(lines, "I Quenvaris: Restarting because of configuration change."));
}

INSTANTIATE_TEST_SUITE_P(VerboseLogging, RenderThreadUndefinedAudio, ::testing::Bool());

// Also with the decoder on its own thread, which counts the undefined
// blocks while the render thread reads the count.
TEST_F(RenderThreadRun, WithoutDiagnosticsUndefinedAudioRestartsAtOnce) {
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel decoder" : "serial decoder");
        vell3::Configuration config = engineConfiguration(1);
        // With diagnostics off there is no diagnostics block to wait for, so the error line ends
        // after "undefined audio." and lacks the sentence about the next block.
        config.Engine.Diagnostic = vell3::QuorlConfig::diagnosticNever;
        config.Engine.UseParallelDecoder = parallel;
        quorl::storeConfiguration(config);
        std::unique_ptr<quorl::Context> context = createContext();
        quorl::ServerThread* thread = context->serverThread();
        playConstant(*context, std::numeric_limits<float>::quiet_NaN(), 0, 0, -1, 600, false);
        ASSERT_TRUE(waitFor([&] { return thread->getSetUpCount() >= 2; }));
        destroyContext(context);
        const std::vector<std::string> lines = loggedLines();
        EXPECT_TRUE(hasLine(lines, "E Quenvaris: Scheduling restart because of undefined audio."));
        EXPECT_FALSE(hasLineStarting(lines, "I Quenvaris: Diagnostics:"));
        EXPECT_FALSE(hasLine(lines, "I Quenvaris: Restarting because of configuration change."));
    }
}

// "Regularly" gives one diagnostics block per interval, not one per block
// once the first interval has passed.
TEST_F(RenderThreadRun, RegularDiagnosticsComeOncePerInterval) {
    vell3::Configuration config = engineConfiguration(1);
    config.Engine.Diagnostic = vell3::QuorlConfig::diagnosticRegularly;
    storeDocument(config);
    std::unique_ptr<quorl::Context> context = createContext();
    quorl::ServerThread* thread = context->serverThread();
    constexpr std::int64_t kIntervalMs = 100;
    // Taken before the interval is shortened, so the measured time covers the whole period in
    // which the 100 ms apply and the bound at the end cannot come out too small.
    const auto start = std::chrono::steady_clock::now();
    thread->diagnosticsIntervalMs = kIntervalMs;
    const auto diagnosticsBlocks = [] {
        std::int64_t n = 0;
        for (const std::string& line : loggedLines()) {
            n += line.rfind("I Quenvaris: Diagnostics:\n", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    // Three blocks show that the diagnostics repeat; the bound at the end then shows that they do
    // not come too often.
    ASSERT_TRUE(waitFor([&] { return diagnosticsBlocks() >= 3; }));
    destroyContext(context);
    // Measured after the context is destroyed, when no more diagnostics can be added. If 350 ms
    // have passed, 350 / 100 + 1 allows at most 4 blocks.
    const std::int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count();
    // The first may come at once (the interval was counted from the set-up).
    EXPECT_LE(diagnosticsBlocks(), elapsedMs / kIntervalMs + 1) << elapsedMs << " ms";
}

// Also with the decoder on its own thread: its failure reaches the render
// thread, and neither the thread nor the context's destruction hangs.
TEST_F(RenderThreadRun, AFailureWhileRenderingEndsTheThreadAndTheContextFallsSilent) {
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel decoder" : "serial decoder");
        vell3::Configuration config = engineConfiguration(1);
        config.Engine.UseParallelDecoder = parallel;
        quorl::storeConfiguration(config);
        std::unique_ptr<quorl::Context> context = createContext();
        quorl::ServerThread* thread = context->serverThread();
        ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > 2; }));
        // The failure is injected while blocks are already being rendered, so it strikes the
        // running loop and not the set-up.
        ds::injectFailure(ds::Call::Lock, ds::kErrGeneric, 1, true);
        ASSERT_TRUE(waitFor([&] { return !thread->isRunning(); }));
        // Cleared inside the loop, as the second pass needs a start without failures before it
        // injects its own.
        ds::clearInjectedFailures();
        // The context still takes API calls; nothing renders them.
        const std::uint64_t blocks = thread->getBlockCount();
        playConstant(*context, 0.5f, 0, 0, -1);
        EXPECT_EQ(thread->getBlockCount(), blocks);
        destroyContext(context);
    }
    EXPECT_TRUE(hasLineStarting(loggedLines(), "E Quenvaris: Exception: "));
}

TEST_F(RenderThreadRun, TheEndOfRunLineCountsRecordsAndTellsHowSuspensionWasUsed) {
    struct Case {
        bool suspend;
        bool supportedAtEnd;
        const char* line;
    };
    // The second flag tells whether suspension is still supported when the run ends. The last row
    // uses it first and disables it afterwards, which must give "was used" together with the note
    // in brackets.
    const Case cases[] = {
        {false, true,
         "I Quenvaris: Ran with 2 sources and 1 effect slot. Suspend/process was not used."},
        {true, true,
         "I Quenvaris: Ran with 2 sources and 1 effect slot. Suspend/process was used."},
        {true, false,
         "I Quenvaris: Ran with 2 sources and 1 effect slot. Suspend/process was used (but is "
         "currently disabled)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        vell3::Configuration config = engineConfiguration(1);
        quorl::storeConfiguration(config);
        std::unique_ptr<quorl::Context> context = createContext();
        quorl::ServerThread* thread = context->serverThread();
        playConstant(*context, 0.25f, 1, 0, 0);
        playConstant(*context, 0.25f, -1, 0, 0);
        {
            // The API mutex is taken before the parameter mutex. The scope gives both back before
            // the wait below, which needs the render thread to make progress.
            slib::MutexLock api(quorl::apiMutex());
            slib::MutexLock parameters(context->parameterMutex);
            context->shared.createAuxSlot();
        }
        const std::uint64_t blocks = thread->getBlockCount();
        ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > blocks + 2; }));
        // A suspend followed at once by a process is enough to count as used; nothing has to be
        // rendered in between.
        if (c.suspend) {
            slib::MutexLock api(quorl::apiMutex());
            context->suspend();
            context->process();
        }
        if (!c.supportedAtEnd) {
            // Changed while the context runs, after the use above, so the line has to combine what
            // happened with the setting at the end.
            config.Engine.IsSuspendSupported = false;
            quorl::storeConfiguration(config);
        }
        destroyContext(context);
        EXPECT_TRUE(hasLine(loggedLines(), c.line));
    }
}

TEST_F(RenderThreadRun, TheStartLineSaysWhenSuspensionIsDisabled) {
    vell3::Configuration config = engineConfiguration(1);
    config.Engine.IsSuspendSupported = false;
    storeDocument(config);
    std::unique_ptr<quorl::Context> context = createContext();
    destroyContext(context);
    EXPECT_TRUE(hasLine(loggedLines(),
                        "I Quenvaris: Renderer started (refresh rate 93.8Hz, block "
                        "size 512), suspend/process is disabled."));
}

}  // namespace

namespace {

using namespace enginetest;

class RenderThreadResampling : public EngineFixture {};

// The sinc approaches read through the render thread's own table, which
// follows the configured approach from one start to the next.
TEST_F(RenderThreadResampling, EverySincApproachRendersASource) {
    // Each pass starts with a different approach from the one before, so the table has to change
    // between starts.
    for (const int approach : {2, 3, 4, 1}) {
        SCOPED_TRACE(approach);
        vell3::Configuration config = engineConfiguration(1);
        config.Engine.SRC = approach;
        quorl::storeConfiguration(config);
        std::unique_ptr<quorl::Context> context = createContext();
        quorl::ServerThread* thread = context->serverThread();
        playConstant(*context, 0.25f, 0, 0, -1);
        const std::uint64_t blocks = thread->getBlockCount();
        // The blocks are counted from after the source began to play, so they are rendered with a
        // source to resample.
        ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > blocks + 4; }));
        EXPECT_TRUE(thread->isRunning());
        destroyContext(context);
    }
    // One check after the loop covers all four starts, because the log keeps the lines of the
    // earlier ones.
    EXPECT_FALSE(hasLineStarting(loggedLines(), "E Quenvaris: Exception:"));
}

}  // namespace
