/*
 * Routes each dialog request either to a replaceable handler or to the real wxWidgets dialogs. The
 * choice is made on every call from one static handler, which setDialogHandler swaps.
 */
#include "gui/dialogs.h"

#include <utility>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "gui/wx_string_conversion.h"

namespace vellgui {

namespace {

DialogHandler& installedHandler() {
    static DialogHandler handler;
    return handler;
}

}  // namespace

DialogAnswer showDialog(const DialogRequest& request) {
    // Held by reference, so a handler must not call setDialogHandler while it runs: that would
    // replace the function being executed.
    const DialogHandler& handler = installedHandler();
    return handler ? handler(request) : showWxDialog(request);
}

DialogHandler setDialogHandler(DialogHandler handler) {
    DialogHandler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

DialogAnswer showWxDialog(const DialogRequest& request) {
    DialogAnswer answer;
    if (request.kind == DialogRequest::Kind::MessageBox) {
        answer.button =
            wxMessageBox(slib::toWxString(request.text), slib::toWxString(request.caption),
                         static_cast<long>(request.style), nullptr);
        return answer;
    }
    wxFileDialog dialog(
        nullptr, slib::toWxString(request.caption), slib::toWxString(request.defaultDirectory),
        slib::toWxString(request.defaultFile), slib::toWxString(request.wildcard), wxFD_OPEN,
        wxDefaultPosition, wxDefaultSize, slib::toWxString(request.name));
    answer.button = dialog.ShowModal();
    // The path is read only after OK, so a cancelled dialog returns it empty.
    if (answer.button == wxID_OK)
        answer.path = slib::fromWxString(dialog.GetPath());
    return answer;
}

}  // namespace vellgui
