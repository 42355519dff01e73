// main.cpp -- the main window on Windows: the form and its controls at 96 dpi (scaled with the
// system's setting), the small button handlers, the Build button's handler driving the Build
// command, and the window's side of a build that runs on the GUI thread.
#include "app/gui/win32/main.h"
#include "app/gui/shared/window_settings.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "app/gui/win32/resource.h"
#include "app/gui/shared/form.h"
#include "app/gui/win32/shell_tree_view.h"
#include "builder/orvzip1.h"
#include "zip/OrvZip.h"

namespace tarnwick::gui {

// Defined here for the Build command's state across builds; FormCreate sets its LineIndex to 1 and
// each Build click passes it to RunBuildCommand.
TBuildState BuildState;
// Set by the program once the form exists. The destructor clears it only when it still points at
// that form. WM_DESTROY posts the quit message only for the form it names, so destroying any other
// form leaves the event loop running.
TFrmMain* FrmMain = nullptr;

namespace {

constexpr wchar_t kWindowClass[] = L"TFrmMain";
// The client area in 96-dpi pixels. The constructor scales it with the screen's dpi before adding
// the frame; at 144 dpi the client becomes 753 x 796.
constexpr int kClientWidth = 502;
constexpr int kClientHeight = 531;
// Example at 96 dpi with a 13-pixel font line: the Server IP box's top is 64, so its label's top
// is 64 - 3 - 13 = 48.
constexpr int kLabelSpacing = 3;  // between an edit box and its caption label above it
constexpr int kTreeIndent = 19;

// Words of the Infos box, with ten spaces each side.
const char kCreditsText[] = "          Written by the Tarnwick team.          ";
const char kHelpText[] = "                         TODO                         ";

// The form's controls in tab order (the shell tree is made by its own class), then the image.
struct TControlLayout {
    const char* Name;
    int Id;
    const wchar_t* ClassName;
    DWORD Style;
    DWORD ExStyle;
    int Left, Top, Width, Height;
    const wchar_t* Text;
    // Only the two edit boxes have one. createControls gives a label the Server IP label's id when
    // its box is the Server IP box, and the Updater name label's id in every other case.
    const wchar_t* Label;  // an edit box's caption label, or null
};

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kCheckBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;

// Control looks up every entry by its Name, so a renamed entry no longer answers the lookups made
// elsewhere in this file.
const std::array<TControlLayout, 10> kControls{{
    {"Btn_Build", idBtn_Build, WC_BUTTONW, kButton, 0, 64, 8, 177, 49, L"Build", nullptr},
    {"Btn_Infos", idBtn_Infos, WC_BUTTONW, kButton, 0, 64, 64, 89, 25, L"Infos", nullptr},
    {"PrgBar_Build", idPrgBar_Build, PROGRESS_CLASSW, WS_CHILD | WS_VISIBLE, 0, 4, 502, 493, 25, L"", nullptr},
    {"Btn_Quit", idBtn_Quit, WC_BUTTONW, kButton, 0, 8, 64, 49, 25, L"Close", nullptr},
    {"ChkB_ModHost", idChkB_ModHost, WC_BUTTONW, kCheckBox, 0, 376, 56, 129, 33, L"Modify host file", nullptr},
    {"LbL_IpServer", idLbL_IpServer, WC_EDITW, kEdit, WS_EX_CLIENTEDGE, 248, 64, 121, 21, L"127.0.0.1", L"Server IP"},
    {"LbL_NameEXE", idLbL_NameEXE, WC_EDITW, kEdit, WS_EX_CLIENTEDGE, 248, 24, 121, 21, L"Fernpatch.exe", L"Updater name"},
    {"ChkB_Crtical", idChkB_Crtical, WC_BUTTONW, kCheckBox, 0, 376, 16, 121, 33, L"Critical Update", nullptr},
    {"Btn_Help", idBtn_Help, WC_BUTTONW, kButton, 0, 152, 64, 89, 25, L"Help Online", nullptr},
    {"Ico_Sphere", idIco_Sphere, WC_STATICW, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 8, 8, 49, 49, L"", nullptr},
}};

// Given as left, top, right and bottom, so the tree is 493 x 401 at 96 dpi. createControls scales
// each edge on its own.
constexpr RECT kTreeRect{4, 96, 4 + 493, 96 + 401};

// Covers keyboard, client and non-client mouse messages, including the X buttons, raw input, and
// hover and leave. pumpEvents drops these during a build, while paint, timer and similar messages
// are still dispatched.
bool isUserInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) ||
           (message >= WM_NCXBUTTONDOWN && message <= WM_NCXBUTTONDBLCLK) || message == WM_INPUT ||
           message == WM_MOUSEHOVER || message == WM_MOUSELEAVE || message == WM_NCMOUSEHOVER ||
           message == WM_NCMOUSELEAVE;
}

// Messages are UTF-8; a path inside one may hold the ANSI code page's bytes instead.
std::wstring toDisplayText(const std::string& text)
{
    if (text.empty())
        return {};
    // UTF-8 is tried first with MB_ERR_INVALID_CHARS, so invalid bytes make the length call return
    // 0 and the ANSI code page is tried next. That second attempt has no flags and takes any
    // bytes. An empty string comes back only if both attempts fail.
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int length = ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
        if (length > 0) {
            std::wstring out(length, L'\0');
            ::MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), length);
            return out;
        }
    }
    return {};
}

std::string windowTextAnsi(HWND window)
{
    // One extra character leaves room for the terminator that GetWindowTextA writes. The resize
    // then keeps only the characters copied, which is fewer if the text shrank in between.
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void registerWindowClass(HINSTANCE instance, HICON bigIcon, HICON smallIcon, HBRUSH background)
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // A class that is already registered is reused, so a second form does not fail registration.
    if (::GetClassInfoExW(instance, kWindowClass, &existing))
        return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // Messages sent during CreateWindowExW, such as WM_CREATE, reach DefWindowProcW. Only after
    // the constructor swaps in windowProc do messages reach handleMessage.
    windowClass.lpfnWndProc = ::DefWindowProcW;  // replaced by the form's own at creation
    windowClass.hInstance = instance;
    windowClass.hIcon = bigIcon;
    windowClass.hIconSm = smallIcon;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&windowClass))
        throw std::runtime_error("The main window's class cannot be registered.");
}

}  // namespace

TFrmMain::TFrmMain()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    if (HDC screen = ::GetDC(nullptr)) {
        // If the screen's device context cannot be had, dpi_ keeps the value it started with, and
        // scaled uses that.
        dpi_ = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }
    const auto loadIcon = [instance](int size) {
        return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_GLOBE), IMAGE_ICON, size, size, 0));
    };
    bigIcon_ = loadIcon(::GetSystemMetrics(SM_CXICON));
    smallIcon_ = loadIcon(::GetSystemMetrics(SM_CXSMICON));
    // Loaded at the 48-pixel size scaled for the screen, to match the 49 x 49 image control.
    sphereIcon_ = loadIcon(scaled(48));
    // A system colour brush belongs to the system, so the destructor does not delete it.
    formBrush_ = ::GetSysColorBrush(COLOR_3DDKSHADOW);
    registerWindowClass(instance, bigIcon_, smallIcon_, formBrush_);

    // A fixed dialog frame with the system menu and the close box only.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, scaled(kClientWidth), scaled(kClientHeight)};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centres the whole frame on the primary screen.
    const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    window_ = ::CreateWindowExW(exStyle, kWindowClass, toDisplayText(kApplicationTitle).c_str(), style, left, top, width,
                                height, nullptr, nullptr, instance, nullptr);
    if (!window_)
        throw std::runtime_error("The main window cannot be created.");
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TFrmMain::windowProc));

    // A dialog frame has no sizing, minimising or maximising in its system menu either.
    if (HMENU systemMenu = ::GetSystemMenu(window_, FALSE)) {
        for (UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE})
            ::DeleteMenu(systemMenu, command, MF_BYCOMMAND);
    }

    // A negative height asks for the character height. At 96 dpi, 8 points gives -MulDiv(8, 96,
    // 72) = -11 pixels.
    font_ = ::CreateFontW(-::MulDiv(8, dpi_, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                          L"MS Sans Serif");
    createControls();

    // Created after the controls and before FormCreate; Btn_BuildClick dereferences it, so no
    // build may start before this line.
    orvZip1_ = std::make_unique<orvzip::TOrvZip>(nullptr);
    orvZip1_->SetName("OrvZip1");
    ConfigureOrvZip1(*orvZip1_);

    // FormCreate's errors become a message box instead of leaving the constructor.
    guarded([this] { FormCreate(window_); });
}

TFrmMain::~TFrmMain()
{
    // Cleared before DestroyWindow, so the WM_DESTROY this sends posts no quit message for a form
    // that is being torn down.
    if (FrmMain == this)
        FrmMain = nullptr;
    if (window_ && ::IsWindow(window_))
        ::DestroyWindow(window_);
    // The tree is released only after the window and its child controls are destroyed. The font is
    // deleted after the controls that used it are gone.
    tree_.reset();
    if (font_)
        ::DeleteObject(font_);
    for (HICON icon : {bigIcon_, smallIcon_, sphereIcon_})
        if (icon)
            ::DestroyIcon(icon);
}

// MulDiv rounds to the nearest pixel: at 120 dpi, 13 becomes 16.
int TFrmMain::scaled(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

void TFrmMain::createControls()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const RECT treeRect{scaled(kTreeRect.left), scaled(kTreeRect.top), scaled(kTreeRect.right), scaled(kTreeRect.bottom)};
    // The tree is made first, so it comes before the table's controls in Tab order.
    tree_ = std::make_unique<TShellTreeView>(window_, idSTView_FolderEXE, treeRect, font_, scaled(kTreeIndent));

    // The caption labels take the height of the font's lines.
    int labelHeight = scaled(13);
    // 13 is kept, scaled, when no device context or text metrics are available.
    if (HDC dc = ::GetDC(window_)) {
        const HGDIOBJ old = ::SelectObject(dc, font_);
        TEXTMETRICW metrics{};
        if (::GetTextMetricsW(dc, &metrics))
            labelHeight = metrics.tmHeight;
        ::SelectObject(dc, old);
        ::ReleaseDC(window_, dc);
    }

    for (const TControlLayout& layout : kControls) {
        if (layout.Label) {
            // Falls back to a 60-pixel width at 96 dpi when the text cannot be measured.
            SIZE extent{scaled(60), labelHeight};
            if (HDC dc = ::GetDC(window_)) {
                const HGDIOBJ old = ::SelectObject(dc, font_);
                ::GetTextExtentPoint32W(dc, layout.Label, static_cast<int>(wcslen(layout.Label)), &extent);
                ::SelectObject(dc, old);
                ::ReleaseDC(window_, dc);
            }
            const int labelId = layout.Id == idLbL_IpServer ? idLbL_IpServerLabel : idLbL_NameEXELabel;
            HWND label = ::CreateWindowExW(0, WC_STATICW, layout.Label, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                           scaled(layout.Left), scaled(layout.Top) - scaled(kLabelSpacing) - labelHeight,
                                           extent.cx, labelHeight, window_,
                                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(labelId)), instance, nullptr);
            ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        }
        HWND control = ::CreateWindowExW(layout.ExStyle, layout.ClassName, layout.Text, layout.Style, scaled(layout.Left),
                                         scaled(layout.Top), scaled(layout.Width), scaled(layout.Height), window_,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.Id)), instance, nullptr);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }

    HWND sphere = Control("Ico_Sphere");
    ::SendMessageW(sphere, STM_SETICON, reinterpret_cast<WPARAM>(sphereIcon_), 0);
    // Setting an icon sizes the control to it; the form gives it 49 x 49.
    ::SetWindowPos(sphere, nullptr, scaled(8), scaled(8), scaled(49), scaled(49), SWP_NOZORDER | SWP_NOACTIVATE);
    HWND bar = Control("PrgBar_Build");
    ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
}

HWND TFrmMain::Control(std::string_view name) const
{
    // These three names are not in the table: the tree, and the two caption labels under their
    // edit boxes' names. Any unknown name gives null.
    if (name == "STView_FolderEXE")
        return tree_ ? tree_->Handle() : nullptr;
    if (name == "LbL_IpServer.EditLabel")
        return ::GetDlgItem(window_, idLbL_IpServerLabel);
    if (name == "LbL_NameEXE.EditLabel")
        return ::GetDlgItem(window_, idLbL_NameEXELabel);
    for (const TControlLayout& layout : kControls)
        if (name == layout.Name)
            return ::GetDlgItem(window_, layout.Id);
    return nullptr;
}

void TFrmMain::Show(int showCommand)
{
    ::ShowWindow(window_, showCommand);
    ::UpdateWindow(window_);
}

void TFrmMain::FormCreate(HWND /*Sender*/)
{
    BuildState.LineIndex = 1;
    // The fields as tarnwick.ini in the working folder gives them, else their defaults.
    const TWindowSettings settings = ReadWindowSettings();
    // When tarnwick.ini is broken, ReadWindowSettings clears both values, so the fields keep the
    // defaults from the table.
    if (settings.Updater)
        ::SetWindowTextA(Control("LbL_NameEXE"), settings.Updater->c_str());
    if (settings.Server)
        ::SetWindowTextA(Control("LbL_IpServer"), settings.Server->c_str());
}

void TFrmMain::Btn_BuildClick(HWND /*Sender*/)
{
    // A second click during a build, such as one re-entering through pumpEvents, does nothing.
    if (building_)
        return;
    // A build from its start to its end, also when it ends by an error.
    struct TBuildScope {
        TFrmMain& Form;
        explicit TBuildScope(TFrmMain& form) : Form(form)
        {
            Form.building_ = true;
            // Setting this to zero makes the build's first progress call pump messages at once
            // instead of waiting for the interval.
            Form.lastPump_ = 0;
        }
        ~TBuildScope() { Form.building_ = false; }
    };
    // tarnwick.ini as it stands now: a broken one is said before anything is built.
    const TWindowSettings settings = ReadWindowSettings();
    if (!settings.Error.empty()) {
        showMessageBox(TMessageBoxIcon::Stop, settings.Error);
        return;
    }
    // The scope resets building_ even when RunBuildCommand throws, which keeps the close box and
    // the buttons usable afterwards.
    TBuildScope scope(*this);
    RunBuildCommand(*this, *orvZip1_, BuildState, WindowBuildOptions(settings));
}

void TFrmMain::Btn_InfosClick(HWND /*Sender*/) { showMessageBox(TMessageBoxIcon::None, kCreditsText); }

void TFrmMain::Btn_HelpClick(HWND /*Sender*/) { showMessageBox(TMessageBoxIcon::None, kHelpText); }

void TFrmMain::Btn_QuitClick(HWND /*Sender*/) { ::SendMessageW(window_, WM_CLOSE, 0, 0); }

template <typename Handler>
void TFrmMain::guarded(Handler&& handler)
{
    // Nothing may leave a window procedure; the application's handler shows the error instead.
    try {
        // The window procedure is called by the system across a C boundary, so no exception may
        // leave it.
        handler();
    } catch (const std::exception& e) {
        showMessageBox(TMessageBoxIcon::Stop, e.what());
    } catch (...) {
        showMessageBox(TMessageBoxIcon::Stop, gui::kUnknownError);
    }
}

void TFrmMain::showMessageBox(TMessageBoxIcon icon, const std::string& text)
{
    TMessageBoxRequest request{icon, kApplicationTitle, text};
    // When a hook is set, the request goes to it and no box is shown.
    if (messageBoxHook_) {
        messageBoxHook_(request);
        return;
    }
    // Modal: the window behind it takes no input until it is closed.
    ::MessageBoxW(window_, toDisplayText(request.Text).c_str(), toDisplayText(request.Caption).c_str(),
                  MB_OK | (icon == TMessageBoxIcon::Stop ? MB_ICONSTOP : 0));
}

void TFrmMain::pumpEvents()
{
    const ULONGLONG now = ::GetTickCount64();
    // Example: after pumping at tick 1000, calls at 1010 and 1024 return at once, and the next
    // pump happens at 1025 or later.
    if (lastPump_ != 0 && now - lastPump_ < static_cast<ULONGLONG>(gui::kPumpIntervalMs))
        return;
    lastPump_ = now;
    // Paint and the like go on; the user's input is dropped, not deferred, so no click or key
    // reaches the window after the build either.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Re-posting WM_QUIT lets RunEventLoop's GetMessageW see it after the build, so the
        // program still ends.
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (isUserInput(message.message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

LRESULT CALLBACK TFrmMain::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Zero until the constructor stores the form, so messages before then fall to DefWindowProcW.
    auto* form = reinterpret_cast<TFrmMain*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return form->handleMessage(message, wParam, lParam);
}

LRESULT TFrmMain::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // While a build runs no button takes a click; the build's closing box comes first.
        if (HIWORD(wParam) == BN_CLICKED && !building_) {
            HWND sender = reinterpret_cast<HWND>(lParam);
            switch (LOWORD(wParam)) {
            case idBtn_Build:
                guarded([this, sender] { Btn_BuildClick(sender); });
                return 0;
            case idBtn_Infos:
                guarded([this, sender] { Btn_InfosClick(sender); });
                return 0;
            case idBtn_Help:
                guarded([this, sender] { Btn_HelpClick(sender); });
                return 0;
            case idBtn_Quit:
                guarded([this, sender] { Btn_QuitClick(sender); });
                return 0;
            default:
                break;
            }
        }
        break;
    case WM_NOTIFY: {
        LRESULT result = 0;
        // The tree's notifications are handled by its own class; when HandleNotify declines one,
        // it goes to DefWindowProcW.
        if (tree_ && tree_->HandleNotify(*reinterpret_cast<const NMHDR*>(lParam), result))
            return result;
        break;
    }
    case WM_CTLCOLORSTATIC: {
        // Labels, check boxes and the image stand on the form's dark shadow colour.
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_3DDKSHADOW));
        return reinterpret_cast<LRESULT>(formBrush_);
    }
    case WM_SETCURSOR: {
        const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(wParam));
        // Only over the client area of Build, Infos and Close; Help Online keeps the default
        // cursor.
        if (LOWORD(lParam) == HTCLIENT && (id == idBtn_Build || id == idBtn_Infos || id == idBtn_Quit)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_SYSCOMMAND:
        // The low four bits of a system command's wParam are used by the system, so they are
        // masked off before comparing with SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE && building_)
            return 0;
        break;
    case WM_CLOSE:
        // Close is ignored while building. Otherwise the window is destroyed, and WM_DESTROY ends
        // the loop.
        if (!building_)
            ::DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        if (FrmMain == this)
            ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window_, message, wParam, lParam);
}

std::string TFrmMain::ServerAddressText() { return windowTextAnsi(Control("LbL_IpServer")); }

std::string TFrmMain::UpdaterNameText() { return windowTextAnsi(Control("LbL_NameEXE")); }

bool TFrmMain::ModifyHostChecked()
{
    return ::SendMessageW(Control("ChkB_ModHost"), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool TFrmMain::CriticalChecked()
{
    return ::SendMessageW(Control("ChkB_Crtical"), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::string TFrmMain::SelectedFolderPath() { return tree_->SelectedPath(); }

void TFrmMain::SetFolderTreeEnabled(bool enabled) { ::EnableWindow(tree_->Handle(), enabled ? TRUE : FALSE); }

std::int32_t TFrmMain::ProgressMax()
{
    // With wParam FALSE, PBM_GETRANGE returns the high limit.
    return static_cast<std::int32_t>(::SendMessageW(Control("PrgBar_Build"), PBM_GETRANGE, FALSE, 0));
}

void TFrmMain::SetProgressMax(std::int32_t maximum)
{
    HWND bar = Control("PrgBar_Build");
    // Example: a range of 0..100 at position 80 given a maximum of 50 becomes 0..50 at position
    // 50. With a maximum of -5 the range becomes -5..-5.
    const gui::TProgressRange range = gui::WithMaximum(
        static_cast<std::int32_t>(::SendMessageW(bar, PBM_GETRANGE, TRUE, 0)), ProgressPosition(), maximum);
    ::SendMessageW(bar, PBM_SETRANGE32, static_cast<WPARAM>(range.Minimum), static_cast<LPARAM>(range.Maximum));
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(range.Position), 0);
}

std::int32_t TFrmMain::ProgressPosition()
{
    return static_cast<std::int32_t>(::SendMessageW(Control("PrgBar_Build"), PBM_GETPOS, 0, 0));
}

void TFrmMain::SetProgressPosition(std::int32_t position)
{
    HWND bar = Control("PrgBar_Build");
    const auto minimum = static_cast<std::int32_t>(::SendMessageW(bar, PBM_GETRANGE, TRUE, 0));
    const auto maximum = static_cast<std::int32_t>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(gui::ClampedPosition(position, minimum, maximum)), 0);
    // Each position change during a build also lets the window paint, at most every
    // kPumpIntervalMs.
    if (building_)
        pumpEvents();
}

void TFrmMain::ShowMessage(const std::string& text) { showMessageBox(TMessageBoxIcon::None, text); }

void TFrmMain::KeepAlive(const std::string& /*currentFile*/)
{
    // The file name is not used; the call only lets the window paint during a long step.
    if (building_)
        pumpEvents();
}

int RunEventLoop(TFrmMain& form)
{
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // IsDialogMessageW gives Tab and arrow navigation between the controls. It is skipped once
        // the form's window is gone, because it cannot be used with a destroyed window.
        if (::IsWindow(form.Handle()) && ::IsDialogMessageW(form.Handle(), &message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // After WM_QUIT, wParam holds the code given to PostQuitMessage, which is 0 from WM_DESTROY.
    return static_cast<int>(message.wParam);
}

}  // namespace tarnwick::gui
