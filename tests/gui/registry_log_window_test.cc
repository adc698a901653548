#include "gui/registry_log_window.h"

#include <gtest/gtest.h>

#include <string>

#include <wx/frame.h>

#include "slib/registry_log.h"
#include "slib/registry_store.h"
#include "support/gui/gui_environment.h"
#include "support/temp_dir.h"

namespace vellgui {
namespace {

class RegistryLogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::ensureGui();
        frame = new wxFrame(nullptr, wxID_ANY, "logs");
    }
    void TearDown() override { frame->Destroy(); }

    // Writing a slot does not move the index; the window takes up a new line only after setIndex
    // names its slot or a later one.
    void put(int slot, const std::string& line) { store.write(slib::logSlotPath(slot), line); }
    void setIndex(const std::string& index) { store.write("/Log/Index", index); }
    // A period of 1000 seconds keeps the window's own timer from firing during a test, so a read
    // happens only at construction and on an explicit Notify. The frame owns the window and
    // destroys it in TearDown.
    RegistryLogWindow* open() {
        return new RegistryLogWindow(frame, wxDefaultPosition, wxSize(300, 300), "Corvane", 1000.0);
    }
    static std::string shown(RegistryLogWindow* w) { return w->GetValue().ToStdString(); }

    // Members are built in this order, so the private root is in place before the store and
    // outlasts it.
    qvtest::ScopedSettingsRoot root;
    slib::RegistryStore store{"Corvane", 0};
    wxFrame* frame = nullptr;
};

TEST_F(RegistryLogWindowTest, NoIndexLeavesTheWindowEmpty) {
    RegistryLogWindow* w = open();
    EXPECT_EQ(shown(w), "");
    // -1 stands for no index seen yet, unlike -2, which follows an index that was out of range.
    EXPECT_EQ(w->nextSlot(), -1);
}

TEST_F(RegistryLogWindowTest, ShowsTheRingNewestFirstWithoutMarksAndNewLinesOnTop) {
    for (int i = 0; i <= 5; ++i)
        put(i, std::string(i == 2 ? "E" : "I") + "line " + std::to_string(i));
    setIndex("5");
    RegistryLogWindow* w = open();
    EXPECT_EQ(shown(w), "line 5\nline 4\nline 3\nline 2\nline 1\nline 0\n");
    EXPECT_EQ(w->nextSlot(), 6);

    // The error line is red from its start to its line end; others are not.
    const std::string text = shown(w);
    const long errorAt = static_cast<long>(text.find("line 2"));
    wxTextAttr style;
    ASSERT_TRUE(w->GetStyle(errorAt + 1, style));
    EXPECT_EQ(style.GetTextColour(), wxColour(255, 0, 0));
    ASSERT_TRUE(w->GetStyle(static_cast<long>(text.find("line 3")) + 1, style));
    EXPECT_NE(style.GetTextColour(), wxColour(255, 0, 0));

    put(6, "Iline 6");
    put(7, "Iline 7");
    put(8, "Eline 8");
    setIndex("8");
    // The next slot was 6 and the index is now 8, so this reads slots 6, 7 and 8 and puts each
    // above the one before. The 21 characters compared below are three lines of six letters and a
    // line end.
    w->Notify();
    EXPECT_EQ(shown(w).substr(0, 21), "line 8\nline 7\nline 6\n");
    w->Notify();  // nothing new
    EXPECT_EQ(shown(w).substr(0, 14), "line 8\nline 7\n");
}

// Going back from slot 1 the order is 1, 0, 99, 98. Slots 2 to 97 were never written and must not
// leave blank lines.
TEST_F(RegistryLogWindowTest, TheFirstReadWrapsAroundTheWholeRing) {
    put(98, "Iline 98");
    put(99, "Eline 99");
    put(0, "Iline 0");
    put(1, "Iline 1");
    setIndex("1");
    RegistryLogWindow* w = open();
    EXPECT_EQ(shown(w), "line 1\nline 0\nline 99\nline 98\n");
    EXPECT_EQ(w->nextSlot(), 2);
}

// The state -2 keeps the message from being repeated on each poll. The first valid index then
// reads the ring from scratch, and its lines go above the message, which stays at the end.
TEST_F(RegistryLogWindowTest, AnIndexOutOfRangeIsReportedOnceThenTheRingIsReadWhenValid) {
    put(0, "Ifirst");
    setIndex("150");
    RegistryLogWindow* w = open();
    EXPECT_EQ(shown(w), "Unable to read log.");
    EXPECT_EQ(w->nextSlot(), -2);
    w->Notify();
    EXPECT_EQ(shown(w), "Unable to read log.");
    setIndex("0");
    w->Notify();
    EXPECT_EQ(shown(w), "first\nUnable to read log.");
}

TEST_F(RegistryLogWindowTest, AnIndexOutOfRangeAfterAGoodReadLeavesTheWindowAsItIs) {
    put(0, "Ifirst");
    put(1, "Isecond");
    setIndex("1");
    RegistryLogWindow* w = open();
    const std::string before = shown(w);
    ASSERT_EQ(before, "second\nfirst\n");
    // After a good read the position, 2, is kept through bad indexes. Resetting it would make the
    // next valid index show the whole ring a second time.
    for (const char* index : {"150", "-1", "abc"}) {
        setIndex(index);
        w->Notify();
        EXPECT_EQ(shown(w), before) << index;
        EXPECT_EQ(w->nextSlot(), 2) << index;
    }
    // Valid again: only the lines written since are added.
    put(2, "Ithird");
    setIndex("2");
    w->Notify();
    EXPECT_EQ(shown(w), "third\n" + before);
}

TEST_F(RegistryLogWindowTest,
       ThePollPeriodIsRoundedToWholeMillisecondsAndTheDialogPollsEveryFourSeconds) {
    struct Case {
        double seconds;
        int milliseconds;
    };
    // 0.0015 s is 1.5 ms and becomes 2, while 2.4994 s is 2499.4 ms and becomes 2499; cutting off
    // the fraction would give 1 for the former.
    for (const Case& c : {Case{4.0, 4000}, Case{0.0015, 2}, Case{2.4994, 2499}, Case{1.0, 1000}}) {
        RegistryLogWindow* w =
            new RegistryLogWindow(frame, wxDefaultPosition, wxSize(300, 300), "Corvane", c.seconds);
        EXPECT_EQ(w->GetInterval(), c.milliseconds) << c.seconds;
        EXPECT_TRUE(w->IsRunning());
        EXPECT_FALSE(w->IsOneShot());
        w->Destroy();
    }
    RegistryLogDialog dialog;
    EXPECT_EQ(dialog.logWindow->GetInterval(), 4000);
    EXPECT_TRUE(dialog.logWindow->IsRunning());
}

// The key given to the window decides what it shows, but clearLogs empties the ring under
// "Corvane". The window's text goes blank all the same, while the lines under "Elsewhere" stay
// stored.
TEST_F(RegistryLogWindowTest, ClearLogsEmptiesTheVendorsRingWhateverTheWindowsKey) {
    slib::RegistryStore other("Elsewhere", 0);
    other.write("/Log/Index", "0");
    other.write(slib::logSlotPath(0), "Iother");
    put(0, "Ivendor");
    setIndex("0");
    RegistryLogWindow* w =
        new RegistryLogWindow(frame, wxDefaultPosition, wxSize(300, 300), "Elsewhere", 1000.0);
    ASSERT_EQ(shown(w), "other\n");
    w->clearLogs();
    EXPECT_EQ(shown(w), "");
    EXPECT_EQ(store.read(slib::logSlotPath(0), "x"), "");
    EXPECT_EQ(store.read("/Log/Index", "x"), "0");
    EXPECT_EQ(other.read(slib::logSlotPath(0), "x"), "Iother");
}

TEST_F(RegistryLogWindowTest, AnIndexThatIsNoNumberCountsAsOutOfRange) {
    setIndex("abc");
    RegistryLogWindow* w = open();
    EXPECT_EQ(shown(w), "Unable to read log.");
    w->Notify();
    EXPECT_EQ(shown(w), "Unable to read log.");
}

TEST_F(RegistryLogWindowTest, ClearEmptiesTheRingAndTheWindowAndTheNextLineShows) {
    put(0, "Iold");
    setIndex("0");
    RegistryLogWindow* w = open();
    w->clearLogs();
    EXPECT_EQ(shown(w), "");
    EXPECT_EQ(store.read("/Log/Index", "x"), "0");
    // The fallback "x" tells an emptied slot from one that was never written. Only slot 0 was
    // filled, yet all 100 must read as empty, so clearing writes each slot.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(store.read(slib::logSlotPath(i), "x"), "") << i;
    // This line comes from the real logger instead of put, so the test also covers that writer and
    // window agree on slot and index after a clear. The text is searched, not compared whole, as
    // the logger may put more around the message.
    slib::RegistryLog("Corvane", "Test").log("after", false);
    w->Notify();
    EXPECT_NE(shown(w).find("Test: after\n"), std::string::npos);
    EXPECT_EQ(shown(w).find("old"), std::string::npos);
}

TEST_F(RegistryLogWindowTest, TheDialogHoldsTheWindowBetweenItsButtons) {
    RegistryLogDialog dialog;
    EXPECT_EQ(dialog.GetTitle(), "Corvane - Logs");
    EXPECT_EQ(dialog.GetSize(), wxSize(500, 550));
    wxWindow* clear = dialog.FindWindow(1);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->GetLabel(), "Clear Logs");
    ASSERT_NE(dialog.FindWindow(wxID_OK), nullptr);
    EXPECT_EQ(dialog.logWindow->GetParent(), &dialog);
}

}  // namespace
}  // namespace vellgui
