// win32_gui_test_util.cpp -- helpers of the Win32 window's tests.
#include "win32_gui_test_util.h"

#include <commctrl.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "app/gui/win32/shell_tree_view.h"

namespace tarnwick::gui::test {

// Installs a hook that records each message box request in order, then calls OnMessage if one is
// set.
MessageRecorder::MessageRecorder(TFrmMain& form) : form_(form)
{
    form_.SetMessageBoxHook([this](const TMessageBoxRequest& request) {
        Messages.push_back(request);
        if (OnMessage)
            OnMessage(request);
    });
}

// Clears the hook so the form never calls into a destroyed recorder.
MessageRecorder::~MessageRecorder() { form_.SetMessageBoxHook({}); }

namespace {

// Lowercases ASCII letters; the unsigned char cast keeps tolower defined for bytes above 127.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Whether folder is path or a folder above it.
bool leadsTo(const std::string& folder, const std::string& path)
{
    if (folder.empty())
        return false;
    const std::string a = lower(folder), b = lower(path);
    if (b.compare(0, a.size(), a) != 0)
        return false;
    // "C:\A" leads to "C:\A\b" but not to "C:\AB"; "C:\" ends in a backslash, so it leads to
    // everything on C:.
    return a.size() == b.size() || a.back() == '\\' || b[a.size()] == '\\';
}

// Depth-first search from item for the item whose path equals path, ignoring case, expanding items
// along the way.
HTREEITEM findItem(TShellTreeView& tree, HTREEITEM item, const std::string& path, int depth)
{
    const std::string itemPath = tree.ItemPath(item);
    if (lower(itemPath) == lower(path))
        return item;
    // Items outside the file system (their parsing names begin with "::") may hold the drives.
    const bool virtualItem = itemPath.rfind("::", 0) == 0;
    // Below the root, descends only into items on the way to path, except items outside the file
    // system at depth 1 or 2, which may hold the drives.
    if (depth > 0 && !leadsTo(itemPath, path) && !(virtualItem && depth <= 2))
        return nullptr;
    // Caps the search at 12 levels.
    if (depth > 12)
        return nullptr;
    // Expanded first so the tree lists the item's children.
    TreeView_Expand(tree.Handle(), item, TVE_EXPAND);
    for (HTREEITEM child = TreeView_GetChild(tree.Handle(), item); child;
         child = TreeView_GetNextSibling(tree.Handle(), child)) {
        if (HTREEITEM found = findItem(tree, child, path, depth + 1))
            return found;
    }
    return nullptr;
}

// Appends v as four big-endian bytes.
void put32be(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(v >> shift & 0xFF));
}

// Writes a PNG chunk: data length, four-byte type, data, then a CRC over type and data together.
void pngChunk(std::string& out, const char* type, const std::string& data)
{
    put32be(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    put32be(out, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

}  // namespace

// Selects the tree item for path; returns false if the tree is empty or no item matches.
bool SelectFolder(TFrmMain& form, const std::string& path)
{
    TShellTreeView& tree = form.STView_FolderEXE();
    HTREEITEM root = TreeView_GetRoot(tree.Handle());
    HTREEITEM item = root ? findItem(tree, root, path, 0) : nullptr;
    if (!item)
        return false;
    TreeView_SelectItem(tree.Handle(), item);
    return true;
}

std::string TextOf(HWND control)
{
    // One extra byte for the terminator, then resized to the count actually copied.
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(control)) + 1, '\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::string ClassOf(HWND control)
{
    char name[256] = "";
    ::GetClassNameA(control, name, sizeof name);
    return name;
}

RECT RectInParent(HWND control)
{
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Saves the window's client area as a 24-bit PNG at path; returns false on an empty area, a failed
// capture, a compression failure or a failed write.
bool SaveWindowPicture(HWND window, const std::string& path)
{
    RECT client{};
    ::GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = ::GetDC(window);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top row, matching PNG's row order.
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool captured = false;
    if (bitmap) {
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        captured = ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != 0;
        ::GdiFlush();
        ::SelectObject(memory, old);
    }
    std::string raw;
    if (captured) {
        const auto* pixels = static_cast<const unsigned char*>(bits);
        for (int y = 0; y < height; ++y) {
            // Each PNG scanline starts with filter type 0 (none).
            raw.push_back('\0');  // no filter
            for (int x = 0; x < width; ++x) {
                const unsigned char* bgra = pixels + (std::size_t(y) * width + x) * 4;
                // Reorders BGRA pixels to RGB and drops alpha.
                raw.append({char(bgra[2]), char(bgra[1]), char(bgra[0])});
            }
        }
    }
    if (bitmap)
        ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window, screen);
    if (!captured)
        return false;

    // compressBound is an upper bound; packed is cut down to the real size after compression.
    uLongf packedSize = ::compressBound(raw.size());
    std::string packed(packedSize, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                    raw.size(), 9) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::string header;
    put32be(header, static_cast<std::uint32_t>(width));
    put32be(header, static_cast<std::uint32_t>(height));
    // Bit depth 8, colour type 2 (truecolour), then compression, filter and interlace all 0.
    header.append({8, 2, 0, 0, 0});  // 8-bit RGB
    std::string png("\x89PNG\r\n\x1a\n", 8);
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", packed);
    pngChunk(png, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out << png;
    return static_cast<bool>(out.flush());
}

std::vector<std::pair<std::string, std::string>> FilesBelow(const std::filesystem::path& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string relative = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_directory()) {
            // Folders are listed with a trailing slash and no content, so empty folders count too.
            files.emplace_back(relative + "/", "");
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files.emplace_back(relative, bytes.str());
    }
    // Sorting makes the result independent of the order the directory iterator returns entries in.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace tarnwick::gui::test
