#include "app/roomtune/master_frame.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>
#include <thread>

#include <wx/checkbox.h>
#include <wx/slider.h>

#include "app/roomtune/roomtune_test_support.h"
#include "slib/registry_log.h"
#include "vell3core/config/configuration_xml.h"

namespace roomtunetest {
namespace {

using roomtune::MasterFrame;

// One line per window: class, id, label, value, enabled and items.
void dump(wxWindow* w, std::ostringstream& out) {
    out << wxString(w->GetClassInfo()->GetClassName()) << " " << w->GetId() << " [" << w->GetLabel()
        << "]";
    if (auto* box = dynamic_cast<wxComboBox*>(w)) {
        out << " value=[" << box->GetValue() << "] items=";
        for (unsigned i = 0; i < box->GetCount(); ++i)
            out << (i ? "|" : "") << box->GetString(i);
    } else if (auto* text = dynamic_cast<wxTextCtrl*>(w)) {
        out << " value=[" << text->GetValue() << "]";
    } else if (auto* slider = dynamic_cast<wxSlider*>(w)) {
        out << " value=" << slider->GetValue() << " range=" << slider->GetMin() << ".."
            << slider->GetMax();
    } else if (auto* book = dynamic_cast<wxNotebook*>(w)) {
        out << " pages=";
        for (std::size_t i = 0; i < book->GetPageCount(); ++i)
            out << (i ? "|" : "") << book->GetPageText(i);
    }
    out << (w->IsEnabled() ? " enabled" : " disabled") << "\n";
    for (wxWindow* child : w->GetChildren())
        dump(child, out);
}

std::vector<std::string> shownHelp;
void recordHelp(const std::string& text) { shownHelp.push_back(text); }

class MasterFrameTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        pipetest::setDeviceTable("type=null; name=Living room; clock=real; channels=8\n");
        shownHelp.clear();
        MasterFrame::helpShown = &recordHelp;
    }
    void TearDown() override {
        if (frame != nullptr)
            delete frame;
        frame = nullptr;
        MasterFrame::helpShown = nullptr;
        ProgramFixture::TearDown();
    }
    MasterFrame& open() {
        startedApplication();
        frame = new MasterFrame();
        return *frame;
    }
    std::string widgets() {
        std::ostringstream out;
        dump(frame, out);
        return out.str();
    }
    static void choose(wxComboBox* box, const std::string& item) {
        const int index = box->FindString(item, true);
        ASSERT_NE(index, wxNOT_FOUND) << item;
        box->SetSelection(index);
        wxCommandEvent e(wxEVT_COMBOBOX, box->GetId());
        e.SetEventObject(box);
        e.SetInt(index);
        e.SetString(item);
        box->GetEventHandler()->ProcessEvent(e);
    }
    static void click(wxWindow* button) {
        wxCommandEvent e(wxEVT_BUTTON, button->GetId());
        e.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(e);
    }

    MasterFrame* frame = nullptr;
};

TEST_F(MasterFrameTest, TheWidgetTreeMatchesTheWindowsDescription) {
    MasterFrame& f = open();
    EXPECT_EQ(f.GetTitle(), "Quenvaris - Speaker Layout");
    EXPECT_EQ(f.GetName(), "frame");
    const std::string tree = widgets();
    const char* const expected[] = {
        "wxNotebook 105 [] pages=Layout|Decoder|Quenvaris|About enabled",
        "wxStaticText 107 [Layout] enabled",
        "wxComboBox 107 [] value=[Stereo] items=",
        "ViewerCanvas 112 [] enabled",
        "wxStaticText 110 [Channel] enabled",
        "wxComboBox 110 [] value=[] items=|Left|Right enabled",
        "wxButton 111 [Test Channel] disabled",
        "wxStaticText 113 [Volume] enabled",
        "GainControl 113 [] enabled",
        "wxSlider 1 [] value=0 range=-24..12 enabled",
        "wxStaticText 2 [0dB] enabled",
        "wxStaticText 108 [Method] enabled",
        "wxComboBox 108 [] value=[Max rE] items=Max rE enabled",
        "wxStaticText 121 [One decoder for all frequencies",
        "wxButton 109 [View Logs...] enabled",
        "wxStaticText 114 [Spatialisation Quality] enabled",
        "wxComboBox 114 [] value=[Ultra] items=Low|Medium|High|Ultra enabled",
        "wxStaticText 115 [Processing Quality] enabled",
        "wxComboBox 115 [] value=[Ultra] items=Low|Medium|High|Ultra enabled",
        "wxStaticText 120 [Default Buffer Count] enabled",
        "wxTextCtrl 120 [] value=[3] enabled",
        "wxStaticText 119 [Default Buffer Length] enabled",
        "wxTextCtrl 119 [] value=[256] enabled",
        "wxButton 106 [Set Defaults] enabled",
        "wxStaticText 5105 [Quenvaris OpenAL Version] enabled",
        "wxTextCtrl 5105 [] value=[2.7.4] enabled",
        "wxButton 5100 [OK] enabled",
        "wxButton 5101 [Cancel] enabled",
        "wxButton 5102 [Apply] enabled",  // the saved configuration is still empty
    };
    std::size_t from = 0;
    for (const char* line : expected) {
        const std::size_t at = tree.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << "\n" << tree;
        from = at;
    }
    EXPECT_NE(tree.find("Stereo"), std::string::npos);
    EXPECT_EQ(f.updating, 0);
    // The About text starts with the program's own version.
    EXPECT_NE(tree.find("[Quenvaris - Speaker Layout v2.7.4zq\n\n"), std::string::npos);
}

TEST_F(MasterFrameTest, SettingsControlsWriteTheEditedConfiguration) {
    MasterFrame& f = open();
    roomtune::Application& a = *app;
    ASSERT_TRUE(a.applyConfiguration());
    f.refresh();
    EXPECT_FALSE(f.applyButton->IsEnabled());

    choose(f.orderChoice, "Medium");
    EXPECT_EQ(a.editedConfiguration.Engine.Order, 2);
    EXPECT_TRUE(f.applyButton->IsEnabled());

    choose(f.qualityChoice, "Low");
    EXPECT_TRUE(a.editedConfiguration.Engine.OnlyOneReverb);
    EXPECT_EQ(roomtune::currentPreset(a.editedConfiguration.Engine), 0);

    struct Case {
        const char* text;
        unsigned int value;
    };
    for (const Case& c :
         {Case{"256", 256}, Case{" 12a", 12}, Case{"", 0}, Case{"99999999999", 0}}) {
        f.bufferLengthText->SetValue(c.text);
        EXPECT_EQ(a.editedConfiguration.Engine.SuggestedBufferLength, c.value) << c.text;
    }
    f.bufferCountText->SetValue("7");
    EXPECT_EQ(a.editedConfiguration.Engine.SuggestedBufferCount, 7u);

    click(f.FindWindow(wxID_APPLY));
    EXPECT_FALSE(f.applyButton->IsEnabled());
    EXPECT_EQ(a.savedConfiguration, a.editedConfiguration);
}

TEST_F(MasterFrameTest, CustomSettingsShowNoItemAndSurviveTheReadBack) {
    vell3::Configuration stored = qvtest::config::autoselectedDefaults();
    stored.UseDirectSoundAutoselect = true;
    stored.Engine.Order = 5;
    stored.Engine.SRC = 4;
    ASSERT_TRUE(vell3::writeConfigurationXml(qvtest::config::textOf(stored)));
    MasterFrame& f = open();
    EXPECT_EQ(f.orderChoice->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(f.qualityChoice->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(app->editedConfiguration.Engine.Order, 5);
    EXPECT_EQ(app->editedConfiguration.Engine.SRC, 4);
}

TEST_F(MasterFrameTest, AGainTheSliderCannotShowIsKeptUntilTheSliderMoves) {
    startedApplication();
    app->findCurrentLayout()->channels().Gain = 0.7f;
    frame = new MasterFrame();
    EXPECT_EQ(frame->gainControl->slider->GetValue(), -3);
    EXPECT_EQ(app->findCurrentLayout()->channels().Gain, 0.7f);

    frame->gainControl->slider->SetValue(-6);
    wxScrollEvent scroll(wxEVT_SCROLL_CHANGED, 1, -6, wxHORIZONTAL);
    scroll.SetEventObject(frame->gainControl->slider);
    frame->gainControl->slider->GetEventHandler()->ProcessEvent(scroll);
    EXPECT_EQ(app->findCurrentLayout()->channels().Gain, static_cast<float>(std::pow(10.0, -0.3)));
}

TEST_F(MasterFrameTest, ChoosingALayoutChangesTheSpeakerSettingAtOnce) {
    MasterFrame& f = open();
    using audiopipe::directsound::AdaptiveDirectSoundFramework;
    ASSERT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), 2);
    std::string other;
    for (const std::string& name : f.layoutNames)
        if (name.find("Quad") != std::string::npos)
            other = name;
    ASSERT_FALSE(other.empty());
    choose(f.layoutChoice, other);
    EXPECT_TRUE(dialogs.empty()) << dialogs[0].text;
    EXPECT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), 5);
    EXPECT_EQ(app->rememberedSetting, 2);  // not applied yet
    EXPECT_EQ(app->editedConfiguration.SelectedName, other);
    EXPECT_EQ(f.channelChoice->GetCount(), 5u);
    EXPECT_TRUE(f.applyButton->IsEnabled());
}

TEST_F(MasterFrameTest, ARefusedLayoutShowsTheBoxAndTheChoiceReverts) {
    pipetest::setDeviceTable(
        "type=null; name=Living room; clock=real; channels=8; speakers=fixed\n");
    MasterFrame& f = open();
    std::string other;
    for (const std::string& name : f.layoutNames)
        if (name.find("Quad") != std::string::npos)
            other = name;
    choose(f.layoutChoice, other);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, "Change Windows Speaker Layout");
    EXPECT_EQ(f.layoutChoice->GetValue(), "Stereo");
    EXPECT_EQ(app->editedConfiguration.SelectedName, "Stereo");
}

TEST_F(MasterFrameTest, ChoosingAChannelEnablesTheTestAndHighlightsItsSpeaker) {
    MasterFrame& f = open();
    choose(f.channelChoice, "Right");
    EXPECT_TRUE(f.testButton->IsEnabled());
    EXPECT_EQ(f.viewer->selected, 1);
    choose(f.channelChoice, "");
    EXPECT_FALSE(f.testButton->IsEnabled());
    EXPECT_EQ(f.viewer->selected, -1);
}

TEST_F(MasterFrameTest, TheDriversVersionShowsBlackOrUnknownInRed) {
    MasterFrame& f = open();
    EXPECT_EQ(f.versionText->GetValue(), "2.7.4");
    EXPECT_EQ(f.versionText->GetForegroundColour(), wxColour(0, 0, 0));
    qvtest::ScopedEnv missing(platform::openal::kDriverLibraryVariable,
                              root.path() + "/missing.so");
    f.showRendererVersion();
    EXPECT_EQ(f.versionText->GetValue(), "Unknown");
    EXPECT_EQ(f.versionText->GetForegroundColour(), wxColour(255, 0, 0));
}

TEST_F(MasterFrameTest, HelpRequestsShowTheTipOfTheControlOrItsLabel) {
    MasterFrame& f = open();
    for (int id : {107, 5102, 105}) {
        wxHelpEvent help(wxEVT_HELP, id);
        f.GetEventHandler()->ProcessEvent(help);
    }
    ASSERT_EQ(shownHelp.size(), 2u);
    EXPECT_EQ(shownHelp[0], roomtune::helpText(107));
    EXPECT_EQ(shownHelp[1], "Click this to apply changes.");
    EXPECT_EQ(roomtune::helpText(119), roomtune::helpText(120));
}

TEST_F(MasterFrameTest, TextToIntegerReadsTheLeadingNumber) {
    EXPECT_EQ(roomtune::textToInteger("256"), 256);
    EXPECT_EQ(roomtune::textToInteger(" 12a"), 12);
    EXPECT_EQ(roomtune::textToInteger(""), 0);
    EXPECT_EQ(roomtune::textToInteger("abc"), 0);
    EXPECT_EQ(roomtune::textToInteger("2147483647"), 2147483647);
    EXPECT_EQ(roomtune::textToInteger("2147483648"), std::nullopt);
}

// Whether any line of the log ring holds text (the ring is read whole, so a
// slot being written while it is read only shows later).
bool ringHas(const std::string& text) {
    const slib::RegistryStore store("Corvane", 0);
    for (std::uint32_t slot = 0; slot < 100; ++slot)
        if (store.read(slib::logSlotPath(slot), "").find(text) != std::string::npos)
            return true;
    return false;
}

// Ends the game process however the test ends.
struct Killer {
    pid_t pid;
    ~Killer() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// A game in another process: the driver with a context, until killed.
pid_t startGame() {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Never outlives a test that crashes.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(4);
        void* driver = ::dlopen(QV_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (driver == nullptr)
            ::_exit(2);
        auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(driver, "alcOpenDevice"));
        auto create =
            reinterpret_cast<void* (*)(void*, const int*)>(::dlsym(driver, "alcCreateContext"));
        void* device = open(nullptr);
        if (device == nullptr || create(device, nullptr) == nullptr)
            ::_exit(3);
        // Plays until the test kills it, however long a loaded machine takes.
        for (;;)
            ::pause();
    }
    return child;
}

TEST_F(MasterFrameTest, ApplyReachesADriverRunningInAnotherProcess) {
    MasterFrame& f = open();
    ASSERT_TRUE(app->applyConfiguration());
    const Killer game{startGame()};
    ASSERT_GT(game.pid, 0);
    // Generous ceilings: a loaded machine may start the game and pick the
    // change up much later than an idle one; the driver checks its document
    // about every two seconds.
    constexpr auto kCeiling = std::chrono::seconds(60);
    const auto started = std::chrono::steady_clock::now();
    while (!ringHas("Quenvaris: Starting Quenvaris") &&
           std::chrono::steady_clock::now() - started < kCeiling)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ringHas("Quenvaris: Starting Quenvaris"));

    choose(f.orderChoice, app->editedConfiguration.Engine.Order == 1 ? "Medium" : "Low");
    click(f.FindWindow(wxID_APPLY));
    const auto begin = std::chrono::steady_clock::now();
    bool restarted = false;
    while (!restarted && std::chrono::steady_clock::now() - begin < kCeiling) {
        restarted = ringHas("Quenvaris: Restarting because of configuration change.");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::cout << "restart logged after " << seconds << " s" << std::endl;
    std::string ring;
    for (std::uint32_t slot = 0; slot < 100; ++slot)
        ring += slib::RegistryStore("Corvane", 0).read(slib::logSlotPath(slot), "") + "\n";
    EXPECT_TRUE(restarted) << ring;
}

}  // namespace
}  // namespace roomtunetest
