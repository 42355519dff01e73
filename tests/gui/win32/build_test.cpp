// build_test.cpp -- the Build button of the Win32 window: a folder chosen in the shell tree gives
// the update set that tarnwick-build.exe gives, the closing message, the tree disabled while the
// build runs and no input taken meanwhile, the not-found message, and an error shown with the
// stop icon.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/gui/win32/main.h"
#include "app/gui/win32/shell_tree_view.h"
#include "support/test_support.h"
#include "win32_gui_test_util.h"

namespace tarnwick::gui::test {
namespace {

using tarnwick::test::kSep;
using tarnwick::test::ScopedCurrentDir;
using tarnwick::test::TempDir;
using tarnwick::test::WriteFileBytes;

// Fixture for the Build tests: each test gets a freshly shown main window and a client folder
// holding five files (Fernpatch.exe, game.dll, an empty readme.txt, data/a.dat, data/maps/m1.map)
// plus an empty folder, so a full build packs 5 files.
class Win32BuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TFrmMain>();
        form->Show(SW_SHOWNORMAL);
        client = work / "Client";
        // create_directories makes both data and data/maps in one call.
        std::filesystem::create_directories(client + kSep + "data" + kSep + "maps");
        std::filesystem::create_directories(client + kSep + "empty");
        // Fernpatch.exe must be present in the chosen folder for a build to go ahead; the
        // not-found test picks data, which lacks it.
        WriteFileBytes(client + kSep + "Fernpatch.exe", std::string(3000, 'U'));
        WriteFileBytes(client + kSep + "game.dll", tarnwick::test::NoiseBytes(70000, 7));
        // A zero-length file still counts among the five packed files.
        WriteFileBytes(client + kSep + "readme.txt", "");
        WriteFileBytes(client + kSep + "data" + kSep + "a.dat", std::string(100000, 'a'));
        WriteFileBytes(client + kSep + "data" + kSep + "maps" + kSep + "m1.map", "first map");
    }

    // Looks up a child control of the form by its name.
    HWND control(const char* name) const { return form->Control(name); }

    // Declared before form, so members are destroyed in reverse order: the window goes before the
    // temporary folder it may still refer to is removed.
    TempDir work;
    std::string client;
    std::unique_ptr<TFrmMain> form;
};

TEST_F(Win32BuildTest, BuildOfAFolderChosenInTheTreeWritesWhatTheCommandLineWrites)
{
    // Every later step needs a selection, so a failed tree search ends the test here.
    ASSERT_TRUE(SelectFolder(*form, client)) << client;
    ::SendMessageW(control("ChkB_Crtical"), BM_CLICK, 0, 0);
    ::SetWindowTextA(control("LbL_IpServer"), "patch.example.net");

    // The user's clicks and the close box while the build runs reach nothing.
    HWND infos = control("Btn_Infos");
    ::PostMessageW(infos, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ::PostMessageW(infos, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    ::PostMessageW(form->Handle(), WM_CLOSE, 0, 0);

    // The build writes its Upload folder under the current directory, so the window run and the
    // command-line run each get their own folder to compare.
    const std::string viaWindow = work / "window";
    std::filesystem::create_directories(viaWindow);
    // The recorder takes the message box in place of showing it modally, so the click on Build
    // returns once the box would have appeared.
    MessageRecorder recorder(*form);
    bool treeEnabledAtClose = false;
    int positionAtClose = -1;
    // Runs when the closing box is raised, so the tree state and progress position are seen as
    // they are at the end of the build, not after the reset.
    recorder.OnMessage = [&](const TMessageBoxRequest&) {
        treeEnabledAtClose = ::IsWindowEnabled(control("STView_FolderEXE"));
        positionAtClose = form->ProgressPosition();
    };
    {
        // The guard restores the previous current directory when the block ends, before the
        // command-line run and the other tests.
        ScopedCurrentDir cwd(viaWindow);
        ::SendMessageW(control("Btn_Build"), BM_CLICK, 0, 0);
    }
    // Whatever the build did not take is still queued: let it run now, as the event loop would.
    MSG message;
    // Dispatches the posted click and WM_CLOSE that are still queued; the window must survive
    // this, which the IsWindow check below asserts.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    // Exactly one box: the Infos click produced none of its own.
    ASSERT_EQ(recorder.Messages.size(), 1u);
    EXPECT_EQ(recorder.Messages[0].Text, "Done! 5 files have been packed.");
    EXPECT_EQ(recorder.Messages[0].Icon, TMessageBoxIcon::None);
    EXPECT_TRUE(treeEnabledAtClose);
    // Five files packed, so the bar stands at 5 of 5 when the box appears and returns to 0 once it
    // closes.
    EXPECT_EQ(positionAtClose, 5);
    EXPECT_EQ(form->ProgressMax(), 5);
    EXPECT_EQ(form->ProgressPosition(), 0) << "set back once the box is closed";
    EXPECT_TRUE(::IsWindow(form->Handle())) << "the close box took no effect during the build";

    const std::string viaCommandLine = work / "cli";
    std::filesystem::create_directories(viaCommandLine);
    // Same input as the window run: the clicked critical checkbox becomes --critical and the
    // server text becomes --server.
    const auto result = tarnwick::test::RunCommand(
        tarnwick::test::ChangeDirCommand(viaCommandLine) + " && " +
        tarnwick::test::ShellQuote(tarnwick::test::ProgramPath(TARNWICK_BIN_DIR, "tarnwick-build")) +
        " --critical --server patch.example.net " + tarnwick::test::ShellQuote(client));
    ASSERT_EQ(result.exitCode, 0) << result.output;

    // FilesBelow gives sorted pairs of relative path and bytes, so the comparison covers names,
    // folders and file contents.
    const auto windowSet = FilesBelow(viaWindow + kSep + "Upload");
    const auto commandLineSet = FilesBelow(viaCommandLine + kSep + "Upload");
    // 9 entries: 1 list, 5 archives, 3 folders.
    ASSERT_EQ(windowSet.size(), 9u);  // the list, five archives and three folders
    EXPECT_TRUE(windowSet == commandLineSet) << "the window and tarnwick-build.exe wrote different sets";

    // Close then ends the program's window.
    ::SendMessageW(control("Btn_Quit"), BM_CLICK, 0, 0);
    // Quit destroys the window; the TFrmMain object stays owned by form until teardown.
    EXPECT_FALSE(::IsWindow(form->Handle()));
}

// Building from data, which has no Fernpatch.exe, raises the not-found box.
TEST_F(Win32BuildTest, NotFoundWithTheTreeDisabledUntilTheBoxCloses)
{
    ASSERT_TRUE(SelectFolder(*form, client + kSep + "data"));
    MessageRecorder recorder(*form);
    // Starts true so the check fails if the callback never runs.
    bool treeEnabledAtBox = true;
    recorder.OnMessage = [&](const TMessageBoxRequest&) {
        treeEnabledAtBox = ::IsWindowEnabled(control("STView_FolderEXE"));
    };
    const std::string cwd = work / "out";
    std::filesystem::create_directories(cwd);
    {
        ScopedCurrentDir guard(cwd);
        ::SendMessageW(control("Btn_Build"), BM_CLICK, 0, 0);
    }
    ASSERT_EQ(recorder.Messages.size(), 1u);
    EXPECT_EQ(recorder.Messages[0].Text, "Fernpatch.exe was not found!");
    // The tree is still disabled when the box is raised and is enabled again only after it closes.
    EXPECT_FALSE(treeEnabledAtBox);
    EXPECT_TRUE(::IsWindowEnabled(control("STView_FolderEXE")));
    // No list is written, yet the maps folder is found under Upload.
    EXPECT_FALSE(std::filesystem::exists(cwd + kSep + "Upload" + kSep + "updates.lst"));
    EXPECT_TRUE(std::filesystem::is_directory(cwd + kSep + "Upload" + kSep + "maps"));

    // An item outside the file system cannot be listed: not found either.
    HWND tree = control("STView_FolderEXE");
    // Walks the desktop's direct children for the first item whose parsing path starts with "::".
    HTREEITEM item = TreeView_GetChild(tree, TreeView_GetRoot(tree));
    while (item && form->STView_FolderEXE().ItemPath(item).rfind("::", 0) != 0)
        item = TreeView_GetNextSibling(tree, item);
    ASSERT_NE(item, nullptr) << "no item outside the file system under the desktop";
    TreeView_SelectItem(tree, item);
    {
        ScopedCurrentDir guard(cwd);
        ::SendMessageW(control("Btn_Build"), BM_CLICK, 0, 0);
    }
    // The second box also reports not-found, since such an item has no folder to search.
    ASSERT_EQ(recorder.Messages.size(), 2u);
    EXPECT_EQ(recorder.Messages[1].Text, "Fernpatch.exe was not found!");
}

TEST_F(Win32BuildTest, AnErrorLeavingTheBuildIsShownWithTheStopIcon)
{
    ASSERT_TRUE(SelectFolder(*form, client));
    const std::string cwd = work / "blocked";
    std::filesystem::create_directories(cwd);
    // A plain file named Upload occupies the place of the output folder, so the build fails.
    WriteFileBytes(cwd + kSep + "Upload", "a file where the Upload folder would go");
    MessageRecorder recorder(*form);
    {
        ScopedCurrentDir guard(cwd);
        ::SendMessageW(control("Btn_Build"), BM_CLICK, 0, 0);
    }
    ASSERT_EQ(recorder.Messages.size(), 1u);
    // The failure is shown with the stop icon and the program's title as caption.
    EXPECT_EQ(recorder.Messages[0].Icon, TMessageBoxIcon::Stop);
    EXPECT_EQ(recorder.Messages[0].Caption, "Tarnwick V4.6");
    EXPECT_FALSE(recorder.Messages[0].Text.empty());
    EXPECT_TRUE(::IsWindowEnabled(control("STView_FolderEXE")));
    // After the error, the tree is enabled again and the form no longer reports a running build.
    EXPECT_FALSE(form->Building());
}

}  // namespace
}  // namespace tarnwick::gui::test
