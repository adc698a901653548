/*
 * Runs the speaker layout window against simulated devices and a temporary settings store, and
 * checks what its controls show, change and store. open() starts the application, builds the frame
 * and vetoes its closing; choose() and click() then send the events a user would cause. The checks
 * read the frame's members, app->editedConfiguration, the stored text and the list of dialogs. A
 * test that opens the window more than once must delete the frame before it resets app, and clear
 * the stored configuration if a round may have written one. The last test also runs the driver in
 * a forked process.
 */
#include "app/roomtune/master_frame.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include <wx/checkbox.h>
#include <wx/slider.h>

#include "app/roomtune/roomtune_test_support.h"
#include "app/roomtune/test_tone_gain.h"
#include "slib/registry_log.h"
#include "vell3core/config/configuration_xml.h"
#include "vell3core/fl/format.h"
#include "vell3core/spk/standard_channels.h"
#include "vell3core/src/approach.h"

namespace roomtunetest {
namespace {

using roomtune::MasterFrame;

// One line per window: class, id, label, value, enabled and items.
void dump(wxWindow* w, std::ostringstream& out) {
    // A window is written before its children, depth first, so the expected lines can be looked up
    // in the order of the tree.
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

// A pipe that plays nothing and reports the rate and buffering it was asked
// for.
class SilentPipe : public audiopipe::Pipe {
public:
    SilentPipe(double rate, std::uint32_t length, std::uint32_t count)
        : Pipe("Silent", 0), rate(rate), length(length), count(count) {}
    bool isEmulated() override { return false; }
    std::int32_t getPlaybackChannelCount() override { return 1; }
    std::string getPlaybackChannelName(std::int32_t) override { return "Out"; }
    slib::StandardFormat getStandardFormat() override { return slib::standardFormatMono; }
    std::int32_t getRecordingChannelCount() override { return 0; }
    std::string getRecordingChannelName(std::int32_t) override { return ""; }
    double getSampleRate() override { return rate; }
    std::uint32_t getBufferLength() override { return length; }
    std::uint32_t getBufferCount() override { return count; }
    // The buffers taken together: 4 buffers of 2048 give 8192.
    std::uint32_t getLatency() override { return count * length; }
    std::int32_t getReservedValue() override { return 0; }
    void start() override {}
    void stop() override {}
    // Returns at once, so nothing here paces the thread that writes.
    void write(const float*, float*) override {}

private:
    double rate;
    std::uint32_t length;
    std::uint32_t count;
};

// An output device whose channel names the test chooses; it keeps how its
// last pipe was opened.
class NamedOutputsDevice : public audiopipe::Device {
public:
    NamedOutputsDevice(const std::string& name, std::vector<std::string> outputs)
        : Device(name, 0), outputs(std::move(outputs)) {}
    bool isEmulated() override { return false; }
    std::int32_t getPlaybackChannelCount() override {
        return static_cast<std::int32_t>(outputs.size());
    }
    std::string getPlaybackChannelName(std::int32_t i) override {
        return outputs.at(static_cast<std::size_t>(i));
    }
    slib::StandardFormat getStandardFormat() override { return slib::standardFormatStereo; }
    // One recording channel makes the request for a pipe carry one recording flag, which the tone
    // test expects to be false.
    std::int32_t getRecordingChannelCount() override { return 1; }
    std::string getRecordingChannelName(std::int32_t) override { return "Mic"; }
    bool supportsSampleRate(double) override { return true; }
    audiopipe::Pipe* openPipe(slib::Log*, double sampleRate, std::uint32_t bufferLength,
                              std::uint32_t bufferCount, const std::vector<bool>& playbackFlags,
                              const std::vector<bool>& recordingFlags) override {
        // Counts the requests, so that a tone refused before a pipe is asked for shows as 0.
        ++opened;
        rate = sampleRate;
        length = bufferLength;
        count = bufferCount;
        playback = playbackFlags;
        recording = recordingFlags;
        // The device keeps the request but no pointer to the pipe, so the pipe's lifetime is up to
        // the caller.
        return new SilentPipe(sampleRate, bufferLength, bufferCount);
    }

    std::vector<std::string> outputs;
    int opened = 0;
    double rate = 0.0;
    std::uint32_t length = 0;
    std::uint32_t count = 0;
    std::vector<bool> playback;
    std::vector<bool> recording;
};

// A framework of that one device, under the DirectSound identifier.
class OneDeviceFramework : public audiopipe::Framework {
public:
    explicit OneDeviceFramework(NamedOutputsDevice* device) : device(device) {}
    bool getReservedFlag() override { return false; }
    std::string getName() override { return "DirectSound"; }
    std::int32_t getDeviceCount() override { return 1; }
    // The index is ignored, since the count above promises just one device.
    audiopipe::DevicePtr getDevice(std::int32_t) override { return device; }

private:
    audiopipe::DevicePtr device;
};

// Global because recordHelp() is a free function with no way to reach the fixture. SetUp() clears
// it, so a test sees only its own texts.
std::vector<std::string> shownHelp;
void recordHelp(const std::string& text) { shownHelp.push_back(text); }

// Counts the requests to bring the window to the front.
class RaiseCountingFrame : public MasterFrame {
public:
    // Only counts and does not call the base, so no real window is moved during the test.
    void Raise() override { ++raises; }
    int raises = 0;
};

class MasterFrameTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // This device lets its speaker setting be changed. Tests that need a refusal install a
        // table with speakers=fixed instead.
        pipetest::setDeviceTable("type=null; name=Living room; clock=real; channels=8\n");
        shownHelp.clear();
        MasterFrame::helpShown = &recordHelp;
    }
    void TearDown() override {
        // The window goes first because it works on the application that the base fixture holds.
        // helpShown is reset only when no window is left to call it.
        if (frame != nullptr)
            delete frame;
        frame = nullptr;
        MasterFrame::helpShown = nullptr;
        ProgramFixture::TearDown();
    }
    // Builds a frame of the wanted type and keeps it in frame for TearDown(). It is returned under
    // its real type, so that members such as raises can be reached. There is room for one frame
    // only: a second call needs the first one deleted.
    template <class Frame = MasterFrame>
    Frame& open() {
        // The frame takes no arguments and shows the application's state, so the application has
        // to be running before it is built.
        startedApplication();
        Frame* created = new Frame();
        frame = created;
        // A close request is counted and refused, so that the window stays
        // for the checks and the fixture's delete.
        frame->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            ++closeRequests;
            e.Veto();
        });
        return *created;
    }
    // The name of the library's Quad layout, as the layout choice offers it.
    std::string quadLayout() {
        // Searches for part of the name, so the tests do not depend on how the library spells it
        // in full.
        for (const std::string& name : frame->layoutNames)
            if (name.find("Quad") != std::string::npos)
                return name;
        // The ASSERT macros need a function that returns void, so the failure is recorded here and
        // an empty name handed back.
        ADD_FAILURE() << "no Quad layout offered";
        return "";
    }
    // Puts a device with these output names first in the application's
    // frameworks, under the identifiers of the current layout's device.
    NamedOutputsDevice* useOutputs(std::vector<std::string> outputs) {
        // Takes out the framework of the previous call, so that at most one test device is in the
        // list. The pointer returned by that call must not be used afterwards.
        if (replacedFrameworks)
            app->frameworks.erase(app->frameworks.begin());
        // The device takes the name that the current layout asks for at this moment, so choose the
        // layout before calling this.
        auto* device = new NamedOutputsDevice(app->findCurrentLayout()->channels().PipeDevice,
                                              std::move(outputs));
        app->frameworks.insert(app->frameworks.begin(),
                               audiopipe::FrameworkPtr(new OneDeviceFramework(device)));
        replacedFrameworks = true;
        return device;
    }
    std::string widgets() {
        std::ostringstream out;
        dump(frame, out);
        return out.str();
    }
    static void choose(wxComboBox* box, const std::string& item) {
        // The second argument makes the search case-sensitive.
        const int index = box->FindString(item, true);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // with the old selection.
        ASSERT_NE(index, wxNOT_FOUND) << item;
        // Setting the selection from code sends no event, so the one a user's choice would cause
        // is built by hand. ProcessEvent() runs the handlers directly, and they are done when
        // choose() returns.
        box->SetSelection(index);
        wxCommandEvent e(wxEVT_COMBOBOX, box->GetId());
        e.SetEventObject(box);
        e.SetInt(index);
        e.SetString(item);
        box->GetEventHandler()->ProcessEvent(e);
    }
    // The event goes straight to the handlers, even for a disabled button, so whether a button can
    // be pressed has to be checked through IsEnabled().
    static void click(wxWindow* button) {
        wxCommandEvent e(wxEVT_BUTTON, button->GetId());
        e.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(e);
    }

    // Owned by the fixture. A test that deletes it early must set it to null, or TearDown() would
    // delete it again.
    MasterFrame* frame = nullptr;
    int closeRequests = 0;
    // True once the first framework in the list is a test's own, so that the next useOutputs()
    // erases that one and not one of the application's.
    bool replacedFrameworks = false;
};

TEST_F(MasterFrameTest, TheWidgetTreeMatchesTheWindowsDescription) {
    MasterFrame& f = open();
    EXPECT_EQ(f.GetTitle(), "Quenvaris - Speaker Layout");
    EXPECT_EQ(f.GetName(), "frame");
    const std::string tree = widgets();
    // Each entry is looked up as a part of the dump and may stop before the end of its line. The
    // layout entry does so after "items=", which leaves the library's list of layouts open.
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
    // The search resumes at the last match, so the entries must occur in this order, while windows
    // not listed here may lie between them.
    std::size_t from = 0;
    for (const char* line : expected) {
        const std::size_t at = tree.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << "\n" << tree;
        from = at;
    }
    EXPECT_NE(tree.find("Stereo"), std::string::npos);
    // The count of refreshes under way has to be back at zero once the window is built.
    EXPECT_EQ(f.updating, 0);
    // The About text starts with the program's own version.
    EXPECT_NE(tree.find("[Quenvaris - Speaker Layout v2.7.4zq\n\n"), std::string::npos);
}

TEST_F(MasterFrameTest, TheFrameCarriesTheProgramsIconInEverySize) {
    MasterFrame& f = open();
    const wxIconBundle& icons = f.GetIcons();
    ASSERT_EQ(icons.GetIconCount(), 3u);
    for (int size : {16, 32, 48}) {
        // Yields an invalid icon when the size is not there, where a lookup of the nearest size
        // would hide the gap.
        const wxIcon icon = icons.GetIconOfExactSize(size);
        EXPECT_TRUE(icon.IsOk()) << size;
        EXPECT_EQ(icon.GetWidth(), size);
    }
}

TEST_F(MasterFrameTest, SettingsControlsWriteTheEditedConfiguration) {
    MasterFrame& f = open();
    roomtune::Application& a = *app;
    // Saves once so that the saved and the edited configuration agree and the Apply button has a
    // disabled state to start from. The call goes past the window, which therefore needs the
    // refresh() that follows.
    ASSERT_TRUE(a.applyConfiguration());
    f.refresh();
    EXPECT_FALSE(f.applyButton->IsEnabled());

    choose(f.orderChoice, "Medium");
    // Items count from 0 and orders from 1: "Low" is order 1, "Medium" order 2.
    EXPECT_EQ(a.editedConfiguration.Engine.Order, 2);
    EXPECT_TRUE(f.applyButton->IsEnabled());

    choose(f.qualityChoice, "Low");
    EXPECT_TRUE(a.editedConfiguration.Engine.OnlyOneReverb);
    EXPECT_EQ(roomtune::currentPreset(a.editedConfiguration.Engine), 0);

    struct Case {
        const char* text;
        unsigned int value;
    };
    // Leading blanks and trailing letters are passed over, so " 12a" gives 12. Text without a
    // number gives 0, and so does 99999999999, which does not fit an int.
    for (const Case& c :
         {Case{"256", 256}, Case{" 12a", 12}, Case{"", 0}, Case{"99999999999", 0}}) {
        // SetValue() sends a text event as typing does, so the handler has already run when the
        // next line looks at the configuration.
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
    // Has to be stored before open(), which loads it.
    ASSERT_TRUE(vell3::writeConfigurationXml(qvtest::config::textOf(stored)));
    MasterFrame& f = open();
    EXPECT_EQ(f.orderChoice->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(f.qualityChoice->GetSelection(), wxNOT_FOUND);
    // With no item selected, the controls have no value to give back. The stored numbers must stay
    // as they are, or merely opening the window would change them.
    EXPECT_EQ(app->editedConfiguration.Engine.Order, 5);
    EXPECT_EQ(app->editedConfiguration.Engine.SRC, 4);
}

TEST_F(MasterFrameTest, AGainTheSliderCannotShowIsKeptUntilTheSliderMoves) {
    // Started by hand instead of through open(), because the gain must be in place before the
    // frame is built.
    startedApplication();
    app->findCurrentLayout()->channels().Gain = 0.7f;
    frame = new MasterFrame();
    // 0.7 is 20 * log10(0.7), about -3.1 dB, and the slider has whole steps only. Writing -3 back
    // would turn the gain into about 0.708, which the exact comparison below would catch.
    EXPECT_EQ(frame->gainControl->slider->GetValue(), -3);
    EXPECT_EQ(app->findCurrentLayout()->channels().Gain, 0.7f);

    // Moving the slider from code sends no scroll event, so one is made for it.
    frame->gainControl->slider->SetValue(-6);
    wxScrollEvent scroll(wxEVT_SCROLL_CHANGED, 1, -6, wxHORIZONTAL);
    scroll.SetEventObject(frame->gainControl->slider);
    frame->gainControl->slider->GetEventHandler()->ProcessEvent(scroll);
    // -6 dB is 10^(-6/20) = 10^-0.3, about 0.501.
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
    // The message is evaluated only when the check fails, so dialogs[0] exists whenever it is
    // read.
    EXPECT_TRUE(dialogs.empty()) << dialogs[0].text;
    EXPECT_EQ(AdaptiveDirectSoundFramework::getSpeakerConfig(), 5);
    EXPECT_EQ(app->rememberedSetting, 2);  // not applied yet
    EXPECT_EQ(app->editedConfiguration.SelectedName, other);
    // The empty entry and four speakers.
    EXPECT_EQ(f.channelChoice->GetCount(), 5u);
    EXPECT_TRUE(f.applyButton->IsEnabled());
}

TEST_F(MasterFrameTest, ARefusedLayoutShowsTheBoxAndTheChoiceReverts) {
    // Replaces the table from SetUp() before the window opens; with fixed speakers the device
    // refuses the new setting.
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
    // The control and the configuration both have to go back, or the window would show a layout
    // other than the one that Apply would store.
    EXPECT_EQ(f.layoutChoice->GetValue(), "Stereo");
    EXPECT_EQ(app->editedConfiguration.SelectedName, "Stereo");
}

TEST_F(MasterFrameTest, ChoosingAChannelEnablesTheTestAndHighlightsItsSpeaker) {
    MasterFrame& f = open();
    choose(f.channelChoice, "Right");
    EXPECT_TRUE(f.testButton->IsEnabled());
    // The list begins with an empty entry, so "Right" is entry 2 there but speaker 1 in the view.
    // With the empty entry chosen, the view gets -1 for no speaker.
    EXPECT_EQ(f.viewer->selected, 1);
    choose(f.channelChoice, "");
    EXPECT_FALSE(f.testButton->IsEnabled());
    EXPECT_EQ(f.viewer->selected, -1);
}

TEST_F(MasterFrameTest, EveryChannelOfTheLayoutCanBeTestedAndTheEmptyChoiceCannot) {
    MasterFrame& f = open();
    const vell3::spk::SpeakerSet& speakers = app->findCurrentLayout()->speakers();
    ASSERT_GT(speakers.getCount(), 1u);
    for (std::uint32_t i = 0; i < speakers.getCount(); ++i) {
        choose(f.channelChoice, speakers[i].Label);
        EXPECT_TRUE(f.testButton->IsEnabled()) << speakers[i].Label;
        EXPECT_EQ(f.viewer->selected, static_cast<int>(i));
        // Going back to the empty entry between two channels makes every round start with a
        // disabled button, so a button left enabled by the round before cannot pass.
        choose(f.channelChoice, "");
        EXPECT_FALSE(f.testButton->IsEnabled()) << "after " << speakers[i].Label;
    }
}

TEST_F(MasterFrameTest, TheDriversVersionShowsBlackOrUnknownInRed) {
    MasterFrame& f = open();
    EXPECT_EQ(f.versionText->GetValue(), "2.7.4");
    EXPECT_EQ(f.versionText->GetForegroundColour(), wxColour(0, 0, 0));
    // Points the driver lookup at a file that does not exist, until the end of the test. The
    // version was read when the window was built, so it has to be shown again.
    qvtest::ScopedEnv missing(platform::openal::kDriverLibraryVariable,
                              root.path() + "/missing.so");
    f.showRendererVersion();
    EXPECT_EQ(f.versionText->GetValue(), "Unknown");
    EXPECT_EQ(f.versionText->GetForegroundColour(), wxColour(255, 0, 0));
}

TEST_F(MasterFrameTest, HelpRequestsShowTheTipOfTheControlOrItsLabel) {
    MasterFrame& f = open();
    // Three requests but two texts: 107 and 5102 each show one, and the notebook, 105, shows none.
    for (int id : {107, 5102, 105}) {
        wxHelpEvent help(wxEVT_HELP, id);
        f.GetEventHandler()->ProcessEvent(help);
    }
    ASSERT_EQ(shownHelp.size(), 2u);
    EXPECT_EQ(shownHelp[0], roomtune::helpText(107));
    EXPECT_EQ(shownHelp[1], "Click this to apply changes.");
    // The buffer length and the buffer count share one text.
    EXPECT_EQ(roomtune::helpText(119), roomtune::helpText(120));
}

TEST_F(MasterFrameTest, TextToIntegerReadsTheLeadingNumber) {
    EXPECT_EQ(roomtune::textToInteger("256"), 256);
    EXPECT_EQ(roomtune::textToInteger(" 12a"), 12);
    EXPECT_EQ(roomtune::textToInteger(""), 0);
    EXPECT_EQ(roomtune::textToInteger("abc"), 0);
    // The largest int is still read, and one more gives no value at all. That differs from text
    // without a number, which gives 0.
    EXPECT_EQ(roomtune::textToInteger("2147483647"), 2147483647);
    EXPECT_EQ(roomtune::textToInteger("2147483648"), std::nullopt);
}

TEST(TextToInteger, SkipsEveryWhiteSpaceCharacterOfTheClassicLocale) {
    // The last entry mixes several of them, which shows that a whole run is skipped and not just
    // one character.
    for (const char* space : {" ", "\t", "\n", "\v", "\f", "\r", " \t\r\n"})
        EXPECT_EQ(roomtune::textToInteger(std::string(space) + "48"), 48)
            << static_cast<int>(space[0]);
}

TEST_F(MasterFrameTest, TheChosenChannelSurvivesARefreshWhileItsSpeakerExists) {
    MasterFrame& f = open();
    choose(f.channelChoice, "Right");
    f.refresh();
    EXPECT_EQ(f.channelChoice->GetValue(), "Right");
    EXPECT_TRUE(f.testButton->IsEnabled());
    EXPECT_EQ(f.viewer->selected, 1);
    // The Quad layout has no speaker of that label.
    choose(f.layoutChoice, quadLayout());
    // Quad's list has five entries, so a selection kept by position would still point at one of
    // them. The empty value shows that it is carried over by label.
    EXPECT_EQ(f.channelChoice->GetValue(), "");
    EXPECT_FALSE(f.testButton->IsEnabled());
    EXPECT_EQ(f.viewer->selected, -1);
}

TEST_F(MasterFrameTest, CancelAndTheExitCommandCloseWithoutStoringWhileApplyStoresAndStays) {
    struct Case {
        const char* what;
        std::function<void(MasterFrame&)> act;
        bool closes;
        bool stores;
    };
    const Case cases[] = {
        {"Cancel", [](MasterFrame& f) { click(f.FindWindow(wxID_CANCEL)); }, true, false},
        {"exit command",
         [](MasterFrame& f) {
             wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
             f.GetEventHandler()->ProcessEvent(exit);
         },
         true, false},
        {"Apply", [](MasterFrame& f) { click(f.FindWindow(wxID_APPLY)); }, false, true},
    };
    for (const Case& c : cases) {
        MasterFrame& f = open();
        // The counter belongs to the fixture and runs on across rounds, so it starts again here.
        closeRequests = 0;
        c.act(f);
        EXPECT_EQ(closeRequests, c.closes ? 1 : 0) << c.what;
        // Nothing was stored before the round, so an empty text means that the action did not
        // write.
        EXPECT_EQ(qvtest::config::storedText(),
                  c.stores ? qvtest::config::textOf(app->editedConfiguration) : std::string())
            << c.what;
        // The frame goes before the application it works on. Clearing the stored value last lets
        // the next round start unsaved again.
        delete frame;
        frame = nullptr;
        app.reset();
        store.write(vell3::configurationValuePath, "");
    }
}

TEST_F(MasterFrameTest, TheViewShowsPresentSpeakersAtTheirDirectionWhenDistancesAreDiscarded) {
    for (const bool discard : {false, true}) {
        MasterFrame& f = open();
        vell3::spk::SpeakerSetup& speakers = app->findCurrentLayout()->speakers();
        speakers.DiscardDistance = discard;
        // The length is sqrt(2*2 + 1*1) = sqrt(5). With distances discarded the speaker is shown
        // at one unit in the same direction, about (0.894, 0, 0.447).
        speakers[0].Location = hcml::Vect3D{2.0, 0.0, 1.0};
        speakers[1].Role = vell3::ChannelRole::Inactive;
        f.refresh();
        // The inactive speaker stays in the list and is only marked as not present, so positions
        // in the view still match those in the layout.
        ASSERT_EQ(f.viewer->speakers.size(), 2u);
        const vellgui::ViewerSpeaker& first = f.viewer->speakers[0];
        const double scale = discard ? 1.0 / std::sqrt(5.0) : 1.0;
        EXPECT_DOUBLE_EQ(first.x, 2.0 * scale) << discard;
        EXPECT_DOUBLE_EQ(first.y, 0.0) << discard;
        EXPECT_DOUBLE_EQ(first.z, 1.0 * scale) << discard;
        EXPECT_EQ(first.kind, speakers[0].Type);
        EXPECT_TRUE(first.present);
        EXPECT_FALSE(f.viewer->speakers[1].present);
        delete frame;
        frame = nullptr;
        app.reset();
    }
}

TEST_F(MasterFrameTest, TheWindowsTimerRepeatsEveryTwoSeconds) {
    MasterFrame& f = open();
    ASSERT_NE(f.timer, nullptr);
    EXPECT_EQ(f.timer->GetInterval(), 2000);
    EXPECT_TRUE(f.timer->IsRunning());
    EXPECT_FALSE(f.timer->IsOneShot());
    EXPECT_EQ(f.timer->GetId(), 123);
}

TEST_F(MasterFrameTest, ATimerTickRaisesTheWindowOnceForASecondStartsFrontMessage) {
    RaiseCountingFrame& f = open<RaiseCountingFrame>();
    // Gives the application an instance under a name of the test's own, with "Front" as the
    // message that asks for the window.
    app->singleInstance = slib::SmartPtr<slib::SingleInstance, slib::ThreadsafeCounter>(
        new slib::SingleInstance("Layout", "Front"));
    struct Case {
        const char* sent;  // left by a second start, or none
        int raises;        // raises counted after the tick
    };
    // "Back" is not the message waited for and raises nothing. The last row has no new message and
    // the count stays at 1, so a message is used up by the tick that reads it.
    const Case cases[] = {{nullptr, 0}, {"Back", 0}, {"Front", 1}, {nullptr, 1}};
    for (const Case& c : cases) {
        if (c.sent != nullptr) {
            // The second start fails because the name is taken, but it leaves its message for the
            // first instance before it throws.
            EXPECT_THROW(slib::SingleInstance second("Layout", c.sent),
                         slib::SingleInstanceAlreadyRunning);
        }
        // The handler is called directly, which spares the wait for the real two-second timer.
        wxTimerEvent tick(*f.timer);
        f.OnTimer(tick);
        EXPECT_EQ(f.raises, c.raises) << (c.sent != nullptr ? c.sent : "none");
    }
}

TEST_F(MasterFrameTest, OkStoresAndClosesButStaysOpenWhenTheSpeakerSettingIsRefused) {
    struct Case {
        const char* devices;
        bool closes;
    };
    for (const Case& c :
         {Case{"type=null; name=Living room; clock=real; channels=8; speakers=fixed\n", false},
          Case{"type=null; name=Living room; clock=real; channels=8\n", true}}) {
        // Each round starts with a device that accepts changes, so that choosing Quad below
        // succeeds. The round's own table comes in just before OK is pressed.
        pipetest::setDeviceTable("type=null; name=Living room; clock=real; channels=8\n");
        pipetest::setSpeakerSetting(ds::kSpeakerStereo);
        MasterFrame& f = open();
        choose(f.layoutChoice, quadLayout());
        ASSERT_EQ(app->editedConfiguration.SelectedName, quadLayout());
        // Windows is back at stereo when OK is pressed; a fixed driver keeps it.
        pipetest::setSpeakerSetting(ds::kSpeakerStereo);
        pipetest::setDeviceTable(c.devices);
        dialogs.clear();
        closeRequests = 0;
        click(f.FindWindow(wxID_OK));
        EXPECT_EQ(closeRequests, c.closes ? 1 : 0) << c.devices;
        if (c.closes) {
            EXPECT_TRUE(dialogs.empty());
            EXPECT_EQ(qvtest::config::storedText(),
                      qvtest::config::textOf(app->editedConfiguration));
        } else {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].caption, "Change Windows Speaker Layout");
            // The refusal comes before anything is written: the stored text is still empty, and
            // Apply stays enabled for another try.
            EXPECT_EQ(qvtest::config::storedText(), "");
            EXPECT_TRUE(f.applyButton->IsEnabled());
        }
        delete frame;
        frame = nullptr;
        app.reset();
        store.write(vell3::configurationValuePath, "");
    }
}

TEST_F(MasterFrameTest, ARefreshThatFindsNoOfferedLayoutShowsTheErrorAndClosesTheWindow) {
    MasterFrame& f = open();
    f.layoutNames.clear();  // as with a library that offers none of the layouts
    f.refresh();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, "Error");
    EXPECT_EQ(
        dialogs[0].text,
        "Unable to establish a speaker layout. Your format library may be corrupt. This can be "
        "fixed by reinstalling.");
    // The window asks to be closed by itself; it is still there only because open() vetoes the
    // request.
    EXPECT_EQ(closeRequests, 1);
    // Leaving the refresh early must still bring the count back to zero.
    EXPECT_EQ(f.updating, 0);
}

TEST_F(MasterFrameTest, ChoosingTheSelectedLayoutAgainChangesNothing) {
    MasterFrame& f = open();
    // Changes that only a refresh or a new speaker setting would show.
    pipetest::setSpeakerSetting(ds::kSpeakerQuad);
    const std::string order = f.orderChoice->GetValue().ToStdString();
    // Picks an order other than the one shown, so a refresh would visibly change the order choice.
    app->editedConfiguration.Engine.Order = order == "Low" ? 2 : 1;
    choose(f.layoutChoice, "Stereo");
    EXPECT_TRUE(dialogs.empty());
    // The Quad setting reads back as 5. Had the choice of Stereo been acted on, it would be 2
    // again.
    EXPECT_EQ(audiopipe::directsound::AdaptiveDirectSoundFramework::getSpeakerConfig(), 5);
    EXPECT_EQ(f.orderChoice->GetValue(), order);
    EXPECT_EQ(app->editedConfiguration.SelectedName, "Stereo");
}

TEST_F(MasterFrameTest, ChoosingAnotherMethodRefreshesTheDecoderPage) {
    MasterFrame& f = open();
    // Stereo offers "Max rE" as its only method, so a layout with a second one is needed first.
    choose(f.layoutChoice, quadLayout());
    ASSERT_EQ(f.methodChoice->GetValue(), "Dual band");
    const std::string dualBand = f.methodDescription->GetLabel().ToStdString();
    ASSERT_EQ(dualBand.rfind("Two decoders", 0), 0u) << dualBand;
    choose(f.methodChoice, "Max rE");
    EXPECT_EQ(app->findCurrentLayout()->Method, f.methodTags.at("Max rE"));
    // Makes sure that the two names stand for different tags; otherwise the check of the tag above
    // would also pass without a change.
    EXPECT_NE(f.methodTags.at("Max rE"), f.methodTags.at("Dual band"));
    EXPECT_EQ(
        f.methodDescription->GetLabel().ToStdString().rfind("One decoder for all frequencies", 0),
        0u)
        << f.methodDescription->GetLabel();
    EXPECT_EQ(f.methodChoice->GetValue(), "Max rE");
}

TEST_F(MasterFrameTest, EachProcessingQualitySetsItsResamplerAndReadsBackAsItself) {
    MasterFrame& f = open();
    struct Case {
        const char* item;
        int preset;
        vell3::src::Approach src;
        bool oneReverb;
        bool effectsQuality;
    };
    using vell3::src::Approach;
    // "Low" comes again after "Ultra" to show that a choice sets all three values anew: the single
    // reverb has to come back on and the effects quality off.
    const Case cases[] = {
        {"Low", 0, Approach::Linear, true, false},
        {"Medium", 1, Approach::Linear, false, true},
        {"High", 2, Approach::SincLow, false, true},
        {"Ultra", 3, Approach::SincMedium, false, true},
        {"Low", 0, Approach::Linear, true, false},
    };
    for (const Case& c : cases) {
        choose(f.qualityChoice, c.item);
        const vell3::QuorlConfig& engine = app->editedConfiguration.Engine;
        EXPECT_EQ(engine.SRC, static_cast<int>(c.src)) << c.item;
        EXPECT_EQ(engine.OnlyOneReverb, c.oneReverb) << c.item;
        EXPECT_EQ(engine.EffectsQuality, c.effectsQuality) << c.item;
        EXPECT_EQ(roomtune::currentPreset(engine), c.preset) << c.item;
        // Makes the control work out its item from the engine settings, so what it shows next is
        // not just what was chosen.
        f.refresh();
        EXPECT_EQ(f.qualityChoice->GetValue(), c.item);
    }
    // A resampler that no preset uses makes the settings a custom set.
    vell3::QuorlConfig custom = app->editedConfiguration.Engine;
    custom.SRC = static_cast<int>(Approach::SincHigh);
    // The presets are 0 to 3, and 4, one past the last, stands for settings that match none of
    // them.
    EXPECT_EQ(roomtune::currentPreset(custom), 4);
}

TEST_F(MasterFrameTest, OnlyPresetLayoutsOfAKnownFamilyAreOfferedAndItuNotOnXp) {
    struct Case {
        int family;
        bool layout;
        bool preset;
        bool xp;
        bool offered;
    };
    // Family 7 is refused only when xp is set, while 6 and 2 are offered with it. Family 0 is
    // refused although both flags are set, and the last two rows each lack one flag.
    const Case cases[] = {
        {7, true, true, false, true},   {7, true, true, true, false},
        {6, true, true, true, true},    {2, true, true, true, true},
        {0, true, true, false, false},  {2, false, true, false, false},
        {2, true, false, false, false},
    };
    for (const Case& c : cases) {
        vell3::fl::Format format;
        format.FormatFamily = static_cast<slib::StandardFormat>(c.family);
        format.IsLayout = c.layout;
        format.IsPreset = c.preset;
        EXPECT_EQ(roomtune::offersLayoutFormat(format, c.xp), c.offered)
            << c.family << " " << c.layout << c.preset << c.xp;
    }
    // This system is not of the XP family: both forms of 5.1 are offered.
    MasterFrame& f = open();
    EXPECT_EQ(f.layoutNames.count("Surround 5.1 (ITU)"), 1u);
    EXPECT_EQ(f.layoutNames.count("Surround 5.1"), 1u);
}

TEST_F(MasterFrameTest, TheTestToneOpensA48kHzPipeOnTheOneOutputThatItsChannelNames) {
    MasterFrame& f = open();
    const vell3::spk::ChannelSetup& setup = app->findCurrentLayout()->channels();
    ASSERT_EQ(setup[1].PipePlaybackChannel, "Right");
    struct Case {
        std::vector<std::string> outputs;
        std::vector<bool> flags;  // empty: refused
    };
    // An exact name does not win over a loose match. In the last row "Right" is there as such, yet
    // "Right (rear)" matches too and the tone is refused as ambiguous.
    const Case cases[] = {
        {{"Left", "Right"}, {false, true}},
        {{"Centre", "Right (main)", "Left"}, {false, true, false}},  // matched loosely
        {{"Left", "Centre"}, {}},                                    // no output
        {{"Right", "Left", "Right (rear)"}, {}},                     // two outputs
    };
    choose(f.channelChoice, "Right");
    for (const Case& c : cases) {
        NamedOutputsDevice* device = useOutputs(c.outputs);
        dialogs.clear();
        click(f.testButton);
        if (c.flags.empty()) {
            ASSERT_EQ(dialogs.size(), 1u) << c.outputs.size();
            EXPECT_EQ(dialogs[0].caption, "Error");
            EXPECT_EQ(dialogs[0].text, "Invalid channel name ('Right').");
            EXPECT_EQ(device->opened, 0);
            // The round before left a player running, so this also shows that a refused test ends
            // the old tone.
            EXPECT_FALSE(f.player);
            continue;
        }
        EXPECT_TRUE(dialogs.empty()) << dialogs[0].text;
        ASSERT_EQ(device->opened, 1);
        EXPECT_EQ(device->rate, 48000.0);
        EXPECT_EQ(device->length, 2048u);
        EXPECT_EQ(device->count, 4u);
        EXPECT_EQ(device->playback, c.flags);
        // One entry for the device's single input, which the tone does not ask for.
        EXPECT_EQ(device->recording, std::vector<bool>{false});
        ASSERT_TRUE(f.player);
        // The expected samples come from the window's own synthesis function, so this checks the
        // arguments handed to it: the pipe's rate and buffer length, and the gains of the whole
        // set and of the one channel.
        hcml::GenericVector<float> expected;
        roomtune::PlayerThread::synthesiseTone(expected, 48000.0, 2048,
                                               roomtune::testToneGain(setup.Gain, setup[1].Gain));
        const hcml::GenericVector<float>& tone = f.player->getTone();
        ASSERT_EQ(tone.getCount(), expected.getCount());
        EXPECT_TRUE(std::equal(tone.begin(), tone.end(), expected.begin()));
    }
    bool logged = false;
    for (const std::string& line : qvtest::config::loggedLines())
        logged = logged || line.find("Speaker Layout: Playing test tone.") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(MasterFrameTest, ChangesEndTheToneEvenWhileTheWindowRefreshes) {
    MasterFrame& f = open();
    choose(f.channelChoice, "Left");
    useOutputs({"Left", "Right"});
    using Handler = void (MasterFrame::*)(wxCommandEvent&);
    // Both handlers are called directly, so that updating can be held at 1 as if a refresh were
    // under way. Whatever else they pass over in that state, the tone has to end.
    for (const Handler handler : {&MasterFrame::OnSettingChanged, &MasterFrame::OnLayoutChosen}) {
        click(f.testButton);
        ASSERT_TRUE(f.player);
        f.updating = 1;
        wxCommandEvent e(wxEVT_TEXT, f.bufferCountText->GetId());
        (f.*handler)(e);
        f.updating = 0;
        EXPECT_FALSE(f.player);
    }
    EXPECT_TRUE(dialogs.empty());
}

// Whether any line of the log ring holds text (the ring is read whole, so a
// slot being written while it is read only shows later).
bool ringHas(const std::string& text) {
    const slib::RegistryStore store("Corvane", 0);
    // The text has to lie within a single slot. A slot never written reads as an empty string and
    // does not match.
    for (std::uint32_t slot = 0; slot < 100; ++slot)
        if (store.read(slib::logSlotPath(slot), "").find(text) != std::string::npos)
            return true;
    return false;
}

// Ends the game process however the test ends.
struct Killer {
    pid_t pid;
    ~Killer() {
        // A failed fork gives -1, and kill() with -1 would signal every process it may reach,
        // hence the check. waitpid() then collects the killed child, so no zombie is left.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// A game in another process: the driver with a context, until killed.
pid_t startGame() {
    // Taken before the fork. If the test dies before the child has asked for its death signal,
    // that signal never comes; a parent that is no longer this one gives the case away.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Never outlives a test that crashes.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(4);
        // Loaded in the child only, so the test process never holds a running driver. The child
        // leaves through _exit(), which skips the exit handlers and buffered output it inherited,
        // and the codes 2, 3 and 4 tell which step failed.
        void* driver = ::dlopen(QV_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (driver == nullptr)
            ::_exit(2);
        auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(driver, "alcOpenDevice"));
        auto create =
            reinterpret_cast<void* (*)(void*, const int*)>(::dlsym(driver, "alcCreateContext"));
        // A null name asks for the default device.
        void* device = open(nullptr);
        if (device == nullptr || create(device, nullptr) == nullptr)
            ::_exit(3);
        // Plays until the test kills it, however long a loaded machine takes.
        for (;;)
            ::pause();
    }
    // Only the parent gets here, with the child's id or with -1 if the fork failed.
    return child;
}

TEST_F(MasterFrameTest, ApplyReachesADriverRunningInAnotherProcess) {
    MasterFrame& f = open();
    // Stores a full configuration first, so that the driver starts from it and the later change is
    // the order alone.
    ASSERT_TRUE(app->applyConfiguration());
    // Held before the id is checked, so the child is ended on every way out of the test, a failed
    // ASSERT included.
    const Killer game{startGame()};
    ASSERT_GT(game.pid, 0);
    // Generous ceilings: a loaded machine may start the game and pick the
    // change up much later than an idle one; the driver checks its document
    // about every two seconds.
    constexpr auto kCeiling = std::chrono::seconds(60);
    const auto started = std::chrono::steady_clock::now();
    // The change must not be made before the driver has started. A driver that read the new order
    // at its start would have no change to notice and would never log a restart.
    while (!ringHas("Quenvaris: Starting Quenvaris") &&
           std::chrono::steady_clock::now() - started < kCeiling)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ringHas("Quenvaris: Starting Quenvaris"));

    // Takes an order that differs from the current one, because choosing the same one again would
    // leave nothing to restart for.
    choose(f.orderChoice, app->editedConfiguration.Engine.Order == 1 ? "Medium" : "Low");
    click(f.FindWindow(wxID_APPLY));
    const auto begin = std::chrono::steady_clock::now();
    bool restarted = false;
    while (!restarted && std::chrono::steady_clock::now() - begin < kCeiling) {
        // Looks before it sleeps, so the time reported below is at most one short pause more than
        // it took to find the line.
        restarted = ringHas("Quenvaris: Restarting because of configuration change.");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::cout << "restart logged after " << seconds << " s" << std::endl;
    // The whole log is gathered only to explain a failure in the check below.
    std::string ring;
    for (std::uint32_t slot = 0; slot < 100; ++slot)
        ring += slib::RegistryStore("Corvane", 0).read(slib::logSlotPath(slot), "") + "\n";
    EXPECT_TRUE(restarted) << ring;
}

}  // namespace
}  // namespace roomtunetest
