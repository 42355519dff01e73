// mirror_test.cpp -- the mapping of paths to the Upload folder and the mirror pass alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/names.h"
#include "updatelist/list_paths.h"
#include "builder/build_paths.h"
#include "builder/staged_set.h"
#include "builder/packing.h"
#include "builder/upload_scan.h"
#include "builder/walk.h"
#include "builder_test_util.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

TEST(MirrorPath, MapsBelowTheUploadFolderWhateverTheChosenFolderEndsIn)
{
    TempDir work;
    ScopedCurrentDir cwd(work.path());
    // The expected Upload folder is built from the current directory, so MirrorPath places every
    // path under cwd/Upload, whatever folder was chosen.
    const std::string upload = fs::current_path().string() + kSep + "Upload";
    struct Case {
        const char* path;
        const char* root;
        const char* below;
    };
    const Case cases[] = {
        {"/d/Game/system/data", "/d/Game", "system/data"},
        {"/d/Game/system/data", "/d/Game/", "system/data"},
        {"/system", "/", "system"},            // a drive's root
        {"/system/b.dat", "/", "system/b.dat"},
        {"client/a.dll", "client", "a.dll"},   // a relative chosen folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " under " + c.root);
        // Native converts the slash-written cases to platform separators; a root with or without a
        // trailing separator, the bare root "/", and a relative root all give the same part below.
        EXPECT_EQ(MirrorPath(Native(c.path), Native(c.root)), upload + kSep + Native(c.below));
        EXPECT_EQ(PathBelow(Native(c.path), Native(c.root)), Native(c.below));
    }
    // ListPath always writes backslashes, the list's separator, whatever the platform.
    EXPECT_EQ(ListPath(Native("system/deep/c.bin")), "system\\deep\\c.bin");
}

TEST(Walk, CountsFilesFindsTheUpdaterAtTheTopOnlyAndMirrorsEveryFolder)
{
    TempDir dir;
    const std::string chosen = dir / "client";
    MakeFile(chosen, "Fernpatch.exe", "x");
    MakeFile(chosen, "a.txt", "a");
    MakeFile(chosen, ".hidden", "h");
    MakeFile(chosen, "sub/Fernpatch.exe", "a namesake deeper down");
    MakeFile(chosen, "sub/deep/b.txt", "b");
    MakeFile(chosen, "empty/inner/");
    MakeFile(dir.path(), "work/");
    ScopedCurrentDir cwd(dir / "work");
    const std::string upload = fs::current_path().string() + "/Upload";

    RecorderView view;
    TBuildState state;
    state.UpdaterName = "Fernpatch.exe";
    const TWalk walk = WalkChosenFolder(state, view, chosen, upload, ScanUpload(upload), false);
    // .hidden counts like any other file; sub/Fernpatch.exe is not counted at all.
    EXPECT_EQ(state.FileCount, 4);  // the updater, a.txt, .hidden, sub/deep/b.txt
    EXPECT_TRUE(state.UpdaterFound);
    // Files holds three entries against a FileCount of four, because the top-level updater is
    // counted but not kept in Files.
    EXPECT_EQ(walk.Files.size(), 3u);
    // The walk only reads, and it is handed a scan of an Upload folder that does not exist yet.
    EXPECT_FALSE(fs::exists(upload)) << "the walk writes nothing";
    {
        // The folder is created here because the walk did not create it.
        fs::create_directory(upload);
        TStagedSet staged(upload);
        MirrorFolders(walk, staged);
        // The mirrored folders exist on disk before Commit, including the ones that are empty or
        // hold only other folders.
        for (const char* folder : {"sub", "sub/deep", "empty", "empty/inner"})
            EXPECT_TRUE(fs::is_directory(upload + "/" + folder)) << folder;
        staged.Commit();
    }
    for (const char* folder : {"sub", "sub/deep", "empty", "empty/inner"})
        EXPECT_TRUE(fs::is_directory(upload + "/" + folder)) << folder << " stays once committed";
    // The mirror pass writes folders only, never the list.
    EXPECT_FALSE(fs::exists(upload + "/updates.lst"));

    // The namesake deeper down neither counts nor makes the updater found.
    TBuildState deeper;
    deeper.UpdaterName = "Fernpatch.exe";
    // With the top-level updater removed, only the namesake in sub remains, and it still counts
    // for nothing.
    fs::remove(chosen + "/Fernpatch.exe");
    WalkChosenFolder(deeper, view, chosen, upload, ScanUpload(upload), false);
    EXPECT_EQ(deeper.FileCount, 3);
    EXPECT_FALSE(deeper.UpdaterFound);
}

}  // namespace
}  // namespace tarnwick::test
