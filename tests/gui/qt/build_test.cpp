// build_test.cpp -- the Build command driven through the real window: its messages, the
// folder tree and progress bar during and after a build, errors, and input during a build.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>

#include "app/gui/qt/main.h"
#include "app/gui/qt/shell_tree_view.h"
#include "gui_test_util.h"
#include "runtime/fault.h"
#include "support/test_support.h"

namespace tarnwick::gui::test {
namespace {

namespace fs = std::filesystem;
using tarnwick::test::ReadFileBytes;
using tarnwick::test::TempDir;
using tarnwick::test::WriteFileBytes;

// Every file below folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& folder)
{
    // Keys are paths relative to folder, so trees under two different roots can be compared with
    // ==. Folders are kept with the value "<folder>", so a tree that lacks an empty folder (such
    // as cache) compares unequal even when every file matches.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        files[relative] = entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "<folder>";
    }
    return files;
}

// One window serves every test of the suite: it is made and shown once in SetUpTestSuite and
// deleted in TearDownTestSuite. Each test gets its own TempDir work and a fresh client tree.
// TearDown puts back every field the tests change, so one test's settings never leak into the next
// build.
class BuildThroughWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Flush after show lets the posted show and layout events run before the first test clicks
        // anything.
        form = new TFrmMain;
        form->show();
        Flush();
    }
    static void TearDownTestSuite()
    {
        delete form;
        form = nullptr;
    }

    void SetUp() override
    {
        // Builds run with work/out as the working folder, and the window writes Upload/ there.
        // client gets five files (updater, readme, data/a.dll, a zero-length data/empty.bin,
        // system/sub/b.txt) and an empty cache folder. These are the counts that the expected
        // messages and lists below rest on.
        fs::create_directories(work / "out");
        client = work / "client";
        fs::create_directories(client + "/data");
        fs::create_directories(client + "/system/sub");
        fs::create_directories(client + "/cache");
        WriteFileBytes(client + "/Fernpatch.exe", std::string(3000, 'x') + "updater");
        WriteFileBytes(client + "/readme.txt", "Read me first.\r\n");
        WriteFileBytes(client + "/data/a.dll", std::string(20000, '\x01') + "dll");
        WriteFileBytes(client + "/data/empty.bin", "");
        WriteFileBytes(client + "/system/sub/b.txt", "bbbb");
        // The ASSERT stops the test when the tree cannot reach client. Every test then clicks
        // Build with client as the chosen folder.
        ASSERT_TRUE(SelectFolder(*form->STView_FolderEXE(), client));
    }
    void TearDown() override
    {
        // Selecting the desktop item moves the selection off this test's TempDir, which is removed
        // when the test ends.
        form->STView_FolderEXE()->setCurrentItem(form->STView_FolderEXE()->DesktopItem());
        form->findChild<QLineEdit*>("LbL_NameEXE")->setText("Fernpatch.exe");
        form->findChild<QLineEdit*>("LbL_IpServer")->setText("127.0.0.1");
        form->findChild<QCheckBox*>("ChkB_Crtical")->setChecked(false);
        form->findChild<QCheckBox*>("ChkB_ModHost")->setChecked(false);
    }

    // The tests read their results right after this returns with no Flush, so the build and its
    // closing message both happen within the click.
    static void ClickBuild() { QTest::mouseClick(form->findChild<QPushButton*>("Btn_Build"), Qt::LeftButton); }

    static TFrmMain* form;
    TempDir work;
    std::string client;
};

TFrmMain* BuildThroughWindowTest::form = nullptr;

// The window and tarnwick-build, given the same settings, write the same update set.
TEST_F(BuildThroughWindowTest, BuildMakesTheSameUpdateSetAsTheCommandLine)
{
    const std::string cli = TARNWICK_BIN_DIR "/tarnwick-build";
    ASSERT_TRUE(fs::exists(cli)) << cli;
    form->findChild<QCheckBox*>("ChkB_Crtical")->setChecked(true);
    form->findChild<QCheckBox*>("ChkB_ModHost")->setChecked(true);
    form->findChild<QLineEdit*>("LbL_IpServer")->setText("10.0.0.7");
    {
        // The guard ends with the block, before the command line is run; that run makes its own cd
        // into work/cli.
        CurrentDirGuard cwd(work / "out");
        MessageRecorder recorder(*form);
        int maximumAtEnd = -1, positionAtEnd = -1;
        bool treeEnabledAtEnd = false;
        // OnMessage runs while the closing message would be open. It records the bar and the tree
        // at that moment: full (5 of 5) with the tree enabled again. After the message the bar
        // drops back to 0 but keeps maximum 5, as checked below.
        recorder.OnMessage = [&](const TMessageBoxRequest&) {
            maximumAtEnd = form->ProgressMax();
            positionAtEnd = form->ProgressPosition();
            treeEnabledAtEnd = form->STView_FolderEXE()->isEnabled();
        };
        ClickBuild();
        ASSERT_EQ(recorder.Messages.size(), 1u);
        // The message counts all five files, the updater among them, while the list's fcount below
        // is 4.
        EXPECT_EQ(recorder.Messages[0].Text, "Done! 5 files have been packed.");
        EXPECT_EQ(recorder.Messages[0].Icon, QMessageBox::NoIcon);
        EXPECT_EQ(recorder.Messages[0].Caption, "Tarnwick V4.6");
        EXPECT_EQ(maximumAtEnd, 5);
        EXPECT_EQ(positionAtEnd, 5);
        EXPECT_TRUE(treeEnabledAtEnd);
    }
    auto* bar = form->findChild<QProgressBar*>("PrgBar_Build");
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 5);
    EXPECT_TRUE(form->STView_FolderEXE()->isEnabled());
    EXPECT_FALSE(form->Building());
    // After a build, BuildState is back at its starting values (LineIndex 1, FileCount 0), the
    // same as a window that has never built.
    EXPECT_EQ(BuildState.LineIndex, 1);
    EXPECT_EQ(BuildState.FileCount, 0);

    const std::string list = ReadFileBytes(work / "out/Upload/updates.lst");
    // Server comes from LbL_IpServer and ModifyHost=1 from ChkB_ModHost. Lines end in CRLF, and
    // [files] follows [misc] directly.
    EXPECT_NE(list.find("[misc]\r\nServer=10.0.0.7\r\nModifyHost=1\r\n[files]\r\nfcount=4\r\n"), std::string::npos)
        << list;
    // With ChkB_Crtical checked, at least one entry of the list must end in "|c". Only its
    // presence is checked.
    EXPECT_NE(list.find("|c\r\n"), std::string::npos) << list;

    fs::create_directories(work / "cli");
    using tarnwick::test::ShellQuote;
    // Each flag stands for one window setting that this test changed: --critical for ChkB_Crtical,
    // --modify-host for ChkB_ModHost and --server for LbL_IpServer.
    const auto run = tarnwick::test::RunCommand("cd " + ShellQuote(work / "cli") + " && " + ShellQuote(cli) +
                                                " --critical --modify-host --server 10.0.0.7 " + ShellQuote(client));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto fromWindow = FilesBelow(work / "out/Upload");
    EXPECT_EQ(fromWindow.size(), 10u);  // the list, 5 archives, 4 folders (cache, data, system, system/sub)
    // Same relative paths and same bytes in both trees, archives and list included.
    EXPECT_EQ(fromWindow, FilesBelow(work / "cli/Upload"));
}

TEST_F(BuildThroughWindowTest, MissingUpdaterIsReportedWithTheTreeDisabledUntilTheMessageCloses)
{
    fs::remove(client + "/Fernpatch.exe");
    CurrentDirGuard cwd(work / "out");
    MessageRecorder recorder(*form);
    bool treeEnabledAtMessage = true;
    // The tree state is read while the message is up. It must be disabled then and enabled again
    // once the message returns.
    recorder.OnMessage = [&](const TMessageBoxRequest&) { treeEnabledAtMessage = form->STView_FolderEXE()->isEnabled(); };
    ClickBuild();
    ASSERT_EQ(recorder.Messages.size(), 1u);
    EXPECT_EQ(recorder.Messages[0].Text, "Fernpatch.exe was not found!");
    EXPECT_EQ(recorder.Messages[0].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(recorder.Messages[0].Caption, "Tarnwick V4.6");
    EXPECT_FALSE(treeEnabledAtMessage);
    EXPECT_TRUE(form->STView_FolderEXE()->isEnabled());
    // The folder tree under Upload is already made when the missing updater stops the build. No
    // archive and no list follow it.
    EXPECT_TRUE(fs::is_directory(work / "out/Upload/system/sub"));
    EXPECT_FALSE(fs::exists(work / "out/Upload/updates.lst"));
    EXPECT_FALSE(fs::exists(work / "out/Upload/readme.txt.zip"));
}

TEST_F(BuildThroughWindowTest, FailedBuildShowsItsErrorAndTheNextStartsAfresh)
{
    CurrentDirGuard cwd(work / "out");
    MessageRecorder recorder(*form);
    {
        // The injected EACCES on opening readme.txt lasts only for this block. The second build
        // below therefore runs without it.
        fault::Scoped denied({fault::Op::Open, EACCES, 0, "readme.txt", 1});
        ClickBuild();
    }
    ASSERT_EQ(recorder.Messages.size(), 1u);
    // The runtime's text, after the file it concerns.
    EXPECT_EQ(recorder.Messages[0].Text,
              QString::fromUtf8((client + "/readme.txt: Accès au fichier refusé").c_str()));
    // Errors carry the Critical icon, while the success and missing-updater messages carry NoIcon.
    EXPECT_EQ(recorder.Messages[0].Icon, QMessageBox::Critical);
    EXPECT_FALSE(fs::exists(work / "out/Upload/updates.lst")) << "a failed build writes no list";
    EXPECT_EQ(recorder.Messages[0].Caption, "Tarnwick V4.6");
    EXPECT_TRUE(form->STView_FolderEXE()->isEnabled());
    EXPECT_FALSE(form->Building());
    // A failed build resets BuildState just as a finished one does, which is why the next build
    // can start afresh.
    EXPECT_EQ(BuildState.LineIndex, 1);
    EXPECT_EQ(BuildState.FileCount, 0);
    EXPECT_TRUE(form->isVisible());

    recorder.Messages.clear();
    ClickBuild();
    EXPECT_EQ(recorder.Texts(), std::vector<QString>{"Done! 5 files have been packed."});
    const std::string list = ReadFileBytes(work / "out/Upload/updates.lst");
    // Entries restart at F1 and stop at F4 (no F5), so nothing counted during the failed build
    // carries over into this list.
    EXPECT_NE(list.find("fcount=4\r\nF1="), std::string::npos) << list;
    EXPECT_EQ(list.find("F5="), std::string::npos) << list;
}

// Input that arrives during a build is dropped, not delivered after it; the close box is
// refused while the build runs.
// The window's build leaves out what tarnwick.ignore names, as tarnwick-build does.
TEST_F(BuildThroughWindowTest, TheIgnoreFileOfTheChosenFolderIsRead)
{
    // *.txt drops readme.txt and system/sub/b.txt, and system/ drops the whole system folder. That
    // leaves Fernpatch.exe, data/a.dll and data/empty.bin: three packed, with fcount 2 because the
    // updater is left out of the list's count. The ignore file itself is not packed either.
    WriteFileBytes(client + "/tarnwick.ignore", "*.txt\nsystem/\n");
    CurrentDirGuard cwd(work / "out");
    MessageRecorder recorder(*form);
    ClickBuild();
    EXPECT_EQ(recorder.Texts(), std::vector<QString>{"Done! 3 files have been packed."});
    const std::string list = ReadFileBytes(work / "out/Upload/updates.lst");
    EXPECT_NE(list.find("fcount=2\r\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("readme.txt"), std::string::npos) << list;
    EXPECT_FALSE(fs::exists(work / "out/Upload/system"));
    EXPECT_FALSE(fs::exists(work / "out/Upload/tarnwick.ignore.zip"));
}

// One tarnwick.ini with exclusions, a code page, a compression mode and jobs: the window and
// tarnwick-build, each started beside it, write the same update set.
TEST_F(BuildThroughWindowTest, TheWindowAndTheCommandLineBuildTheSameSetFromOneSettingsFile)
{
    // The same text goes beside both programs. The # comments after a value must be stripped, as
    // the started window's server field shows. After the three exclusions only Fernpatch.exe and
    // data/a.dll remain, hence "2 files".
    const std::string ini = "[build]\nserver = patch.example.net   # the players' server\n"
                            "exclude = *.txt  # notes\nexclude = cache/\nexclude = data/empty.bin\n"
                            "compression = fast\njobs = 2\ncodepage = 1252\n";
    WriteFileBytes(work / "out/tarnwick.ini", ini);
    fs::create_directories(work / "cli");
    WriteFileBytes(work / "cli/tarnwick.ini", ini);
    {
        CurrentDirGuard cwd(work / "out");
        // Only a window made while tarnwick.ini is in the working folder reads it. The shared form
        // was made earlier, so its server field is set by hand to match the file.
        TFrmMain started;  // a window started beside the file: its fields as the file gives them
        EXPECT_EQ(started.findChild<QLineEdit*>("LbL_IpServer")->text(), "patch.example.net");
        form->findChild<QLineEdit*>("LbL_IpServer")->setText("patch.example.net");
        MessageRecorder recorder(*form);
        ClickBuild();
        EXPECT_EQ(recorder.Texts(), std::vector<QString>{"Done! 2 files have been packed."});
    }
    using tarnwick::test::ShellQuote;
    // No flags here: the command line takes everything from its own copy of tarnwick.ini in
    // work/cli.
    const auto run = tarnwick::test::RunCommand("cd " + ShellQuote(work / "cli") + " && " +
                                                ShellQuote(TARNWICK_BIN_DIR "/tarnwick-build") + " " + ShellQuote(client));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto fromWindow = FilesBelow(work / "out/Upload");
    EXPECT_EQ(fromWindow.count("readme.txt.zip"), 0u);
    EXPECT_EQ(fromWindow.count("data/empty.bin.zip"), 0u);
    EXPECT_EQ(fromWindow, FilesBelow(work / "cli/Upload"));
}

// tarnwick.ini in the working folder: its updater and server fill the fields of a window started
// there, its follow-links applies to the window's builds, and a link out of the folder is refused
// with what to do in the window; a broken file is said at Build, before anything is written.
TEST_F(BuildThroughWindowTest, TheSettingsFileFillsTheFieldsAndGuidesTheBuild)
{
    CurrentDirGuard cwd(work / "out");
    // The started window below is scoped so that it is gone before the shared form builds.
    WriteFileBytes(work / "out/tarnwick.ini", "[build]\nupdater = Fernpatch.exe\nserver = patch.example.net\n");
    {
        TFrmMain started;
        EXPECT_EQ(started.findChild<QLineEdit*>("LbL_NameEXE")->text(), "Fernpatch.exe");
        EXPECT_EQ(started.findChild<QLineEdit*>("LbL_IpServer")->text(), "patch.example.net");
    }
    MessageRecorder recorder(*form);
    fs::create_directories(work / "outside");
    WriteFileBytes(work / "outside/secret.txt", "s");
    // The link in client points out of it. Without follow-links the build refuses it, and the
    // message names the tarnwick.ini setting the window user can change rather than the
    // command-line flag.
    fs::create_symlink(work / "outside/secret.txt", client + "/secret.txt");
    ClickBuild();
    ASSERT_EQ(recorder.Messages.size(), 1u);
    const std::string said = recorder.Messages[0].Text.toStdString();
    EXPECT_NE(said.find("follow-links = yes under [build] in tarnwick.ini"), std::string::npos) << said;
    EXPECT_EQ(said.find("tarnwick-build --follow-links"), std::string::npos) << said;
    recorder.Messages.clear();
    // upload = is tarnwick-build's: the window writes Upload/ in the working folder.
    WriteFileBytes(work / "out/tarnwick.ini", "[build]\nfollow-links = yes\nupload = elsewhere\n");
    ClickBuild();
    // Six files: the five from SetUp plus the followed link secret.txt.
    EXPECT_EQ(recorder.Texts(), std::vector<QString>{"Done! 6 files have been packed."});
    EXPECT_TRUE(fs::exists(work / "out/Upload/updates.lst"));
    EXPECT_FALSE(fs::exists(work / "out/elsewhere"));
    recorder.Messages.clear();
    WriteFileBytes(work / "out/tarnwick.ini", "[build]\nfollow-links = perhaps\n");
    // Upload is removed first, so that its absence afterwards shows the broken file stopped the
    // build before anything was written.
    fs::remove_all(work / "out/Upload");
    ClickBuild();
    ASSERT_EQ(recorder.Messages.size(), 1u);
    EXPECT_EQ(recorder.Messages[0].Text, "tarnwick.ini:2: follow-links: yes or no, not perhaps");
    EXPECT_FALSE(fs::exists(work / "out/Upload"));
}

TEST_F(BuildThroughWindowTest, InputDuringABuildIsDroppedAndCloseRefused)
{
    auto* infos = form->findChild<QPushButton*>("Btn_Infos");
    const QPointF centre = QRectF(infos->rect()).center();
    // Posted, not sent: the press, release and key wait in the event queue until something
    // processes events. The click on Btn_Infos shows one message, and the key types x at the end
    // of LbL_NameEXE.
    const auto postClick = [&] {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(infos, new QMouseEvent(type, centre, infos->mapToGlobal(centre),
                                                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(form->findChild<QLineEdit*>("LbL_NameEXE"),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
    };
    CurrentDirGuard cwd(work / "out");
    MessageRecorder recorder(*form);

    // Idle, the same events reach their controls.
    postClick();
    Flush();
    // Idle, one Flush delivers them: one Infos message and "Fernpatch.exe" becomes
    // "Fernpatch.exex".
    ASSERT_EQ(recorder.Messages.size(), 1u);
    ASSERT_EQ(form->findChild<QLineEdit*>("LbL_NameEXE")->text(), "Fernpatch.exex");
    form->findChild<QLineEdit*>("LbL_NameEXE")->setText("Fernpatch.exe");
    recorder.Messages.clear();

    bool sawBuild = false, treeEnabled = true, closed = true;
    // The zero-delay timer can only fire while the build lets events run. It then sees Building()
    // true and the tree disabled, and close() returns false.
    QTimer::singleShot(0, form, [&] {
        sawBuild = form->Building();
        treeEnabled = form->STView_FolderEXE()->isEnabled();
        closed = form->close();
    });
    // The events are queued before the click, so they are pending when the build begins.
    postClick();
    ClickBuild();
    // Had the queued events been held back instead of dropped, this Flush would deliver them: an
    // Infos message would join the recorded texts and an x would join the name.
    Flush();
    EXPECT_TRUE(sawBuild);
    EXPECT_FALSE(treeEnabled);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(recorder.Texts(), std::vector<QString>{"Done! 5 files have been packed."});
    EXPECT_EQ(form->findChild<QLineEdit*>("LbL_NameEXE")->text(), "Fernpatch.exe");
}

// The closing message box is a real modal box; it takes the keys that the window does not.
TEST_F(BuildThroughWindowTest, ClosingMessageBoxTakesInputDuringTheBuild)
{
    CurrentDirGuard cwd(work / "out");
    QString text;
    bool closedByKey = false;
    // Set up before the click, since the click does not return until the box has closed. With no
    // MessageRecorder installed, the window opens a real QMessageBox.
    AnswerNextModalBox([&](QMessageBox& box) {
        text = box.text();
        QTest::keyClick(&box, Qt::Key_Return);
        // Return must close the box, so closedByKey proves the key reached it.
        closedByKey = !box.isVisible();
    });
    ClickBuild();
    EXPECT_EQ(text, "Done! 5 files have been packed.");
    EXPECT_TRUE(closedByKey);
    EXPECT_FALSE(form->Building());
}

}  // namespace
}  // namespace tarnwick::gui::test
