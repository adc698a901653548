#pragma once
// Helpers for tests of the exported API.
//
// BareContextTest installs a context without a render thread as the
// device's context and the current one, so that the AL functions can be
// checked against its parameter copies without audio. Tests that need
// rendering use enginetest::EngineFixture and alcCreateContext.

#include <gtest/gtest.h>

#include "app/quorldll/al_api.h"
#include "app/quorldll/api_state.h"
#include "quorl/process_state.h"
#include "support/temp_dir.h"
#include "vell3core/config/config_store.h"

namespace apitest {

// Reads and clears both error cells.
inline void clearErrors() {
    alGetError();
    alcGetError(nullptr);
}

class BareContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        quorl::resetConfigurationStateForTests();
        clearErrors();
        slib::MutexLock api(quorl::apiMutex());
        ASSERT_EQ(quorl::theDevice().context, nullptr);
        context = new quorl::Context(0);
        quorl::theDevice().context = context;
        quorl::setCurrentContext(context);
    }
    void TearDown() override {
        {
            slib::MutexLock api(quorl::apiMutex());
            if (quorl::currentContext() == context)
                quorl::setCurrentContext(nullptr);
            quorl::theDevice().context = nullptr;
            delete context;
        }
        clearErrors();
        quorl::resetConfigurationStateForTests();
    }

    qvtest::ScopedSettingsRoot root;
    quorl::Context* context = nullptr;
};

}  // namespace apitest
