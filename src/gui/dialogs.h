#pragma once
// Every message box and file dialog of the layout program goes through one
// function, showDialog, so that the logic around them runs and is tested
// without a display: a test installs a handler that answers from a script.
//
// Threads: GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace vellgui {

struct DialogRequest {
    enum class Kind { MessageBox, OpenFile };
    Kind kind = Kind::MessageBox;
    // Message box: the text and the caption. Open-file dialog: the title is
    // the caption; text is unused.
    std::string caption;
    std::string text;
    // Message box: the GUI framework's style bits (buttons and icon).
    std::int64_t style = 0;
    // Open-file dialog: default folder, default file name, wildcard and the
    // dialog's window name.
    std::string defaultDirectory;
    std::string defaultFile;
    std::string wildcard;
    std::string name;
};

struct DialogAnswer {
    // Message box: the button pressed, in the GUI framework's return codes
    // (wxOK, wxCANCEL, wxYES, wxNO). Open-file dialog: wxID_OK when the user
    // confirmed, anything else when not.
    std::int32_t button = 0;
    // Open-file dialog: the chosen path (empty when none).
    std::string path;
};

using DialogHandler = std::function<DialogAnswer(const DialogRequest&)>;

// Shows the dialog modally with no parent and returns the answer. Uses the
// installed handler, or the GUI framework's dialogs when none is installed.
DialogAnswer showDialog(const DialogRequest& request);

// Installs a handler in place of the real dialogs (an empty one restores
// them) and returns the previous handler.
DialogHandler setDialogHandler(DialogHandler handler);

// The GUI framework's dialogs.
DialogAnswer showWxDialog(const DialogRequest& request);

}  // namespace vellgui
