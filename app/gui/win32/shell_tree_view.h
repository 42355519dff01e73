// shell_tree_view.h -- STView_FolderEXE on Windows: a tree-view control over the shell's
// namespace, rooted at the desktop, folders only, with the shell's own icons; children are
// listed when an item is first expanded, and a right click opens the shell's context menu.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <string>

namespace tarnwick::gui {

class TShellTreeView {
public:
    // Creates the control as a child of parent at rect (in the parent's client pixels), builds
    // its top item (the desktop), expands it one level and selects it.
    TShellTreeView(HWND parent, int controlId, const RECT& rect, HFONT font, int indent);
    ~TShellTreeView();
    TShellTreeView(const TShellTreeView&) = delete;
    TShellTreeView& operator=(const TShellTreeView&) = delete;

    HWND Handle() const { return tree_; }

    // The selected item's parsing name in the ANSI code page: a file-system path (a drive's
    // root with its separator, a folder without one), or for an item outside the file system
    // a name that is no path; "" when nothing is selected.
    std::string SelectedPath() const;
    // The same for any item of the tree.
    std::string ItemPath(HTREEITEM item) const;

    // The tree's notifications, passed on by its parent's WM_NOTIFY; true when handled, with
    // the result to return.
    bool HandleNotify(const NMHDR& header, LRESULT& result);

private:
    HTREEITEM insertItem(HTREEITEM parent, PIDLIST_ABSOLUTE pidl, bool hasChildren);
    void listChildren(HTREEITEM item);
    void showContextMenu(HTREEITEM item, POINT screen);
    PCIDLIST_ABSOLUTE itemIdList(HTREEITEM item) const;

    HWND tree_ = nullptr;
    IShellFolder* desktop_ = nullptr;
};

}  // namespace tarnwick::gui
