// shell_tree_view.cpp -- the shell folder tree on Windows: each item keeps its absolute item ID
// list in its lParam (freed when the item is deleted) and a flag once its children are listed.
#include "app/gui/win32/shell_tree_view.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <memory>
#include <vector>

namespace tarnwick::gui {

namespace {

// An item's data: its absolute ID list, and whether its children have been listed.
struct TItemData {
    PIDLIST_ABSOLUTE IdList = nullptr;
    bool Listed = false;
};

TItemData* itemData(HWND tree, HTREEITEM item)
{
    TVITEMW tvi{};
    tvi.mask = TVIF_PARAM | TVIF_HANDLE;
    tvi.hItem = item;
    if (!item || !TreeView_GetItem(tree, &tvi))
        return nullptr;
    return reinterpret_cast<TItemData*>(tvi.lParam);
}

std::string toAnsi(const wchar_t* text)
{
    const int length = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string out(length, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(length - 1);
    return out;
}

// The system image list's index of an item's small icon, plain or open.
int iconIndex(PCIDLIST_ABSOLUTE pidl, bool open)
{
    SHFILEINFOW info{};
    const UINT flags = SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0);
    if (!::SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info, flags))
        return 0;
    return info.iIcon;
}

// Orders siblings as the shell orders them in its own views.
struct TSortContext {
    IShellFolder* Folder;
};

int CALLBACK compareSiblings(LPARAM left, LPARAM right, LPARAM context)
{
    auto* folder = reinterpret_cast<TSortContext*>(context)->Folder;
    const auto* a = reinterpret_cast<TItemData*>(left);
    const auto* b = reinterpret_cast<TItemData*>(right);
    const HRESULT order = folder->CompareIDs(0, ::ILFindLastID(a->IdList), ::ILFindLastID(b->IdList));
    return FAILED(order) ? 0 : static_cast<short>(HRESULT_CODE(order));
}

}  // namespace

TShellTreeView::TShellTreeView(HWND parent, int controlId, const RECT& rect, HFONT font, int indent)
{
    // Show root off: no lines or buttons at the top level.
    tree_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS,
                              rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), ::GetModuleHandleW(nullptr),
                              nullptr);
    ::SendMessageW(tree_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    TreeView_SetBkColor(tree_, RGB(255, 255, 255));

    SHFILEINFOW info{};
    const auto images = reinterpret_cast<HIMAGELIST>(
        ::SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (images)
        TreeView_SetImageList(tree_, images, TVSIL_NORMAL);
    // After the image list, which may set an indent of its own.
    TreeView_SetIndent(tree_, indent);

    if (FAILED(::SHGetDesktopFolder(&desktop_)))
        desktop_ = nullptr;
    PIDLIST_ABSOLUTE root = nullptr;
    if (desktop_ && SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &root))) {
        HTREEITEM top = insertItem(TVI_ROOT, root, true);
        listChildren(top);
        TreeView_Expand(tree_, top, TVE_EXPAND);
        TreeView_SelectItem(tree_, top);
    }
}

TShellTreeView::~TShellTreeView()
{
    // The items' ID lists are freed as the control deletes them (TVN_DELETEITEM), which its
    // parent passes on while the window is destroyed; free what is left if it was not.
    if (tree_ && ::IsWindow(tree_))
        TreeView_DeleteAllItems(tree_);
    if (desktop_)
        desktop_->Release();
}

HTREEITEM TShellTreeView::insertItem(HTREEITEM parent, PIDLIST_ABSOLUTE pidl, bool hasChildren)
{
    auto data = std::make_unique<TItemData>();
    data->IdList = pidl;

    std::wstring name;
    SHFILEINFOW info{};
    if (::SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME))
        name = info.szDisplayName;

    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    insert.item.pszText = name.data();
    insert.item.iImage = iconIndex(pidl, false);
    insert.item.iSelectedImage = iconIndex(pidl, true);
    insert.item.cChildren = hasChildren ? 1 : 0;
    insert.item.lParam = reinterpret_cast<LPARAM>(data.get());
    HTREEITEM item = TreeView_InsertItem(tree_, &insert);
    if (item)
        data.release();  // owned by the item now
    else
        ::ILFree(pidl);
    return item;
}

void TShellTreeView::listChildren(HTREEITEM item)
{
    TItemData* data = itemData(tree_, item);
    if (!data || data->Listed || !desktop_)
        return;
    data->Listed = true;

    IShellFolder* folder = nullptr;
    if (ILIsEmpty(data->IdList)) {
        folder = desktop_;
        folder->AddRef();
    } else if (FAILED(desktop_->BindToObject(data->IdList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)))) {
        folder = nullptr;
    }
    IEnumIDList* children = nullptr;
    // S_FALSE means no children; a folder that cannot be listed shows none.
    if (folder && folder->EnumObjects(tree_, SHCONTF_FOLDERS, &children) == S_OK && children) {
        PITEMID_CHILD child = nullptr;
        while (children->Next(1, &child, nullptr) == S_OK) {
            SFGAOF attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
            PCUITEMID_CHILD one = child;
            if (FAILED(folder->GetAttributesOf(1, &one, &attributes)))
                attributes = SFGAO_HASSUBFOLDER;
            PIDLIST_ABSOLUTE absolute = ::ILCombine(data->IdList, child);
            ::CoTaskMemFree(child);
            if (absolute)
                insertItem(item, absolute, (attributes & SFGAO_HASSUBFOLDER) != 0);
        }
        children->Release();
        TSortContext context{folder};
        TVSORTCB sort{item, compareSiblings, reinterpret_cast<LPARAM>(&context)};
        TreeView_SortChildrenCB(tree_, &sort, FALSE);
    }
    if (folder)
        folder->Release();
    if (!TreeView_GetChild(tree_, item)) {
        TVITEMW none{};
        none.mask = TVIF_CHILDREN | TVIF_HANDLE;
        none.hItem = item;
        none.cChildren = 0;
        TreeView_SetItem(tree_, &none);
    }
}

PCIDLIST_ABSOLUTE TShellTreeView::itemIdList(HTREEITEM item) const
{
    const TItemData* data = itemData(tree_, item);
    return data ? data->IdList : nullptr;
}

std::string TShellTreeView::ItemPath(HTREEITEM item) const
{
    PCIDLIST_ABSOLUTE pidl = itemIdList(item);
    if (!pidl)
        return {};
    PWSTR name = nullptr;
    if (FAILED(::SHGetNameFromIDList(pidl, SIGDN_DESKTOPABSOLUTEPARSING, &name)) || !name)
        return {};
    std::string path = toAnsi(name);
    ::CoTaskMemFree(name);
    return path;
}

std::string TShellTreeView::SelectedPath() const { return ItemPath(TreeView_GetSelection(tree_)); }

void TShellTreeView::showContextMenu(HTREEITEM item, POINT screen)
{
    PCIDLIST_ABSOLUTE pidl = itemIdList(item);
    if (!pidl)
        return;
    IShellFolder* parent = nullptr;
    PCUITEMID_CHILD child = nullptr;
    if (FAILED(::SHBindToParent(pidl, IID_IShellFolder, reinterpret_cast<void**>(&parent), &child)))
        return;
    IContextMenu* menu = nullptr;
    if (SUCCEEDED(parent->GetUIObjectOf(tree_, 1, &child, IID_IContextMenu, nullptr, reinterpret_cast<void**>(&menu)))) {
        if (HMENU popup = ::CreatePopupMenu()) {
            constexpr UINT kFirstCommand = 1;
            if (SUCCEEDED(menu->QueryContextMenu(popup, 0, kFirstCommand, 0x7FFF, CMF_NORMAL))) {
                const UINT chosen = ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                                                     ::GetParent(tree_), nullptr);
                if (chosen >= kFirstCommand) {
                    CMINVOKECOMMANDINFO invoke{};
                    invoke.cbSize = sizeof invoke;
                    invoke.hwnd = ::GetParent(tree_);
                    invoke.lpVerb = MAKEINTRESOURCEA(chosen - kFirstCommand);
                    invoke.nShow = SW_SHOWNORMAL;
                    menu->InvokeCommand(&invoke);
                }
            }
            ::DestroyMenu(popup);
        }
        menu->Release();
    }
    parent->Release();
}

bool TShellTreeView::HandleNotify(const NMHDR& header, LRESULT& result)
{
    if (header.hwndFrom != tree_)
        return false;
    switch (header.code) {
    case TVN_ITEMEXPANDINGW: {
        const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
        if (change.action & TVE_EXPAND)
            listChildren(change.itemNew.hItem);
        result = FALSE;
        return true;
    }
    case TVN_DELETEITEMW: {
        const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
        auto* data = reinterpret_cast<TItemData*>(change.itemOld.lParam);
        if (data) {
            ::ILFree(data->IdList);
            delete data;
        }
        result = 0;
        return true;
    }
    case NM_RCLICK: {
        // The item under the pointer is selected first, then its own context menu opens.
        POINT screen{};
        ::GetCursorPos(&screen);
        TVHITTESTINFO hit{};
        hit.pt = screen;
        ::ScreenToClient(tree_, &hit.pt);
        HTREEITEM item = TreeView_HitTest(tree_, &hit);
        if (item && (hit.flags & TVHT_ONITEM)) {
            TreeView_SelectItem(tree_, item);
            showContextMenu(item, screen);
        }
        result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace tarnwick::gui
