// The render thread on the capture device's virtual clock: its set-up, its
// log lines, its failures, its restarts and its end-of-run line.

#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "quorl/config_monitor.h"
#include "quorl/render_setup.h"
#include "slib/exceptions.h"

namespace {

using namespace enginetest;

class RenderThread : public EngineFixture {};

TEST_F(RenderThread, StartsAndLogsItsChain) {
    storeDocument(engineConfiguration(3));
    std::unique_ptr<quorl::Context> context = createContext();
    quorl::ServerThread* thread = context->serverThread();
    ASSERT_TRUE(waitFor([&] { return thread->getBlockCount() > 4; }));
    EXPECT_EQ(context->getBlockSize(), 512);
    EXPECT_DOUBLE_EQ(context->getFrequency(), 48000.0);
    EXPECT_FLOAT_EQ(static_cast<float>(context->getRefresh()), 48000.0f / 512.0f);
    destroyContext(context);
    const std::vector<std::string> lines = loggedLines();
    EXPECT_TRUE(hasLine(lines, "I Quenvaris: Renderer started (refresh rate 93.8Hz, block size 512)."));
    EXPECT_TRUE(hasLine(lines, "I Quenvaris: Decoder started (sample rate 48kHz)."));
}

}  // namespace
