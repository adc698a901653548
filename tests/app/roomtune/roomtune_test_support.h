#pragma once
// A layout program in a test: a private settings root with the project's
// format library, a silent output device, a private folder for the
// single-instance files, the built driver for the version query, a fast
// performance rating, scripted dialogs, and the way to end the program at
// once turned into an exception.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <wx/defs.h>

#include "app/roomtune/application.h"
#include "gui/dialogs.h"
#include "math/performance_test.h"
#include "pipe/pipe_test_support.h"
#include "platform/openal/openal_router.h"
#include "slib/registry_store.h"
#include "support/gui/gui_environment.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vell3core/config/config_test_helpers.h"

namespace roomtunetest {

namespace ds = platform::dsound;

inline const std::string kLibrary = std::string(QV_BUILD_DIR) + "/library/quenvaris.afl";

// What a quick exit of the program becomes in a test.
struct Ended {
    int status;
};
inline void throwEnded(int status) { throw Ended{status}; }

// Every file below a folder and its bytes.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::ensureGui();
        previousRating = hcml::performance::setRatingSource(qvtest::config::fastRating);
        previousExit = roomtune::Application::setQuickExit(&throwEnded);
        previousDialogs = vellgui::setDialogHandler([this](const vellgui::DialogRequest& r) {
            dialogs.push_back(r);
            vellgui::DialogAnswer a;
            a.button = answers.empty() ? wxOK : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return a;
        });
        pipetest::setDeviceTable("type=null; name=Living room; clock=virtual; channels=2\n");
        pipetest::setSpeakerSetting(ds::kSpeakerStereo);
        store.write("/Formats/AFL", kLibrary);
    }
    void TearDown() override {
        app.reset();
        vellgui::setDialogHandler(previousDialogs);
        roomtune::Application::setQuickExit(previousExit);
        hcml::performance::setRatingSource(previousRating);
    }

    roomtune::Application& makeApplication(std::vector<std::wstring> arguments = {}) {
        app = std::make_unique<roomtune::Application>();
        argumentStrings = {L"roomtune"};
        argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
        argumentPointers.clear();
        for (std::wstring& a : argumentStrings)
            argumentPointers.push_back(a.data());
        argumentPointers.push_back(nullptr);
        app->argc = static_cast<int>(argumentStrings.size());
        app->argv.Init(app->argc, argumentPointers.data());
        return *app;
    }

    // The application's services up to the configuration, as OnInit runs them.
    roomtune::Application& startedApplication() {
        roomtune::Application& a = makeApplication();
        a.loadFormatLibrary();
        a.createAudioFramework();
        a.rememberedSetting =
            audiopipe::directsound::AdaptiveDirectSoundFramework::getSpeakerConfig();
        a.readConfiguration();
        return a;
    }

    qvtest::ScopedSettingsRoot root;
    qvtest::TempDir runtime;
    qvtest::ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.path()};
    qvtest::ScopedEnv driver{platform::openal::kDriverLibraryVariable, QV_DRIVER_LIBRARY};
    slib::RegistryStore store{"Corvane", 0};
    std::unique_ptr<roomtune::Application> app;
    std::vector<vellgui::DialogRequest> dialogs;
    std::vector<int> answers;

private:
    std::vector<std::wstring> argumentStrings;
    std::vector<wchar_t*> argumentPointers;
    hcml::performance::RatingSource previousRating = nullptr;
    roomtune::Application::QuickExit previousExit = nullptr;
    vellgui::DialogHandler previousDialogs;
};

}  // namespace roomtunetest
