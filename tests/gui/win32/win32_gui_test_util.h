// win32_gui_test_util.h -- helpers of the Win32 window's tests: answering its message boxes,
// picking a folder in the shell tree, reading controls, and the window's picture as a PNG file.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/gui/win32/main.h"

namespace tarnwick::gui::test {

// Answers the window's message boxes in place of the user: records each one and calls
// onMessage, if set, while the box would be open.
class MessageRecorder {
public:
    explicit MessageRecorder(TFrmMain& form);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<TMessageBoxRequest> Messages;
    std::function<void(const TMessageBoxRequest&)> OnMessage;

private:
    TFrmMain& form_;
};

// Expands the shell tree from the desktop down to path (through the items outside the file
// system, such as My Computer, where the drives are) and selects that folder's item. Returns
// false when the path is not in the tree.
bool SelectFolder(TFrmMain& form, const std::string& path);

// A control's text, its window class, and its rectangle in the form's client pixels.
std::string TextOf(HWND control);
std::string ClassOf(HWND control);
RECT RectInParent(HWND control);

// Writes the window as it shows on screen into a PNG file; false when it cannot be captured.
bool SaveWindowPicture(HWND window, const std::string& path);

// Every file under folder with its bytes, by relative path with "/".
std::vector<std::pair<std::string, std::string>> FilesBelow(const std::filesystem::path& folder);

}  // namespace tarnwick::gui::test
