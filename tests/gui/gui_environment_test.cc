// The private X server of the GUI tests never outlives a crashed test and
// never holds the test's output open: CTest waits for the end of that output,
// so a server that kept it would make a crash look like a test that hangs.

#include "support/gui/gui_environment.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// True while `pid` names a process that has not ended (a zombie has ended).
bool isAlive(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    if (!(stat >> pidText >> name >> state))
        return false;
    return state != "Z" && state != "X";
}

// Reads `fd` to its end; false when it is still open after `limit`.
bool readsToEnd(int fd, std::string& text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true;
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(GuiEnvironment, ACrashedTestLeavesNoServerAndNoOpenOutput) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // A test process whose output is the pipe; it starts the GUI and then
        // crashes without running any exit handler.
        ::close(out[0]);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[1]);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        try {
            qvtest::ensureGui();
        } catch (...) {
            std::printf("no server\n");
            std::fflush(stdout);
            ::_exit(3);
        }
        std::printf("server %d\n", qvtest::serverProcessId());
        std::fflush(stdout);
        std::abort();
    }
    ::close(out[1]);
    std::string text;
    const bool ended = readsToEnd(out[0], text, std::chrono::seconds(30));
    ::close(out[0]);
    if (!ended)
        ::kill(test, SIGKILL);
    int status = 0;
    ::waitpid(test, &status, 0);
    int server = -1;
    std::sscanf(text.c_str(), "server %d", &server);
    // Whatever happened, no server of this test is left behind.
    bool serverEnded = server <= 0;
    for (int i = 0; i < 500 && !serverEnded; ++i) {
        serverEnded = !isAlive(server);
        if (!serverEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!serverEnded)
        ::kill(server, SIGKILL);

    ASSERT_GT(server, 0) << text;
    EXPECT_TRUE(ended) << "the test's output stayed open after it crashed:\n" << text;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << text;
    EXPECT_TRUE(serverEnded) << "Xvfb " << server << " outlived the crashed test";
}

}  // namespace
