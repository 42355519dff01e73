// builder_test_util.cpp -- the recording view, the trees and the update-set verifier.
#include "builder_test_util.h"

#include "builder/orvzip1.h"
#include "zip_test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "support/test_support.h"
#include "zip/OrvZip.h"

namespace fs = std::filesystem;

namespace tarnwick::test {

// Keeps every call rather than only the latest state, so a test can check that the tree was
// disabled and then enabled again, in that order.
void RecorderView::SetFolderTreeEnabled(bool enabled)
{
    TreeEnabled = enabled;
    TreeCalls.push_back(enabled);
}

void RecorderView::SetProgressMax(std::int32_t maximum)
{
    Max = maximum;
    // Lowering the maximum pulls the position down with it: at position 80, a new maximum of 50
    // leaves 50. The hook runs after both are updated.
    Position = std::min(Position, Max);
    if (OnSetProgressMax)
        OnSetProgressMax();
}

// Positions outside 0..Max are clamped: with Max 100, -3 becomes 0 and 150 becomes 100.
void RecorderView::SetProgressPosition(std::int32_t position) { Position = std::clamp(position, 0, Max); }

void RecorderView::ShowMessage(const std::string& text)
{
    Messages.push_back(text);
    // Only the position at the latest message is kept, so a test sees how far progress had got
    // when the last message appeared.
    PositionAtMessage = Position;
}

void RecorderView::KeepAlive(const std::string& currentFile)
{
    KeptAlive.push_back(currentFile);
    // The hook runs after the file is recorded, so it already sees the file in KeptAlive.
    if (OnKeepAlive)
        OnKeepAlive(currentFile);
}

// Each call makes a fresh archive writer and build state, so separate builds share nothing but the
// view and the files on disk. The guard sets the working directory to cwd for the build.
TBuildResult BuildIn(const std::string& cwd, RecorderView& view, const TBuildOptions& options, TBuildReport* report)
{
    ScopedCurrentDir guard(cwd);
    orvzip::TOrvZip zip(nullptr);
    ConfigureOrvZip1(zip);
    TBuildState state;
    return RunBuildCommand(view, zip, state, options, report);
}

void MakeFile(const std::string& root, const std::string& relative, const std::string& bytes)
{
    const fs::path path = fs::path(root) / relative;
    // A trailing "/" means a folder: the bytes are ignored and no file is written.
    if (!relative.empty() && relative.back() == '/') {
        fs::create_directories(path);
        return;
    }
    fs::create_directories(path.parent_path());
    WriteFileBytes(path.string(), bytes);
}

std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    // Only the low byte of each 32-bit draw is used. The C++ standard fixes the sequence of
    // std::mt19937, so one seed gives the same bytes on every platform.
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::uint32_t ZlibCrc32(const std::string& bytes)
{
    // Starts from 0, zlib's initial value, so an empty string gives 0.
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

namespace {

// Walks depth first, adding each file's path relative to root. A folder is descended into at its
// place in the sorted order, not after the files around it.
void walk(const fs::path& folder, const fs::path& root, const std::string& updater, const std::string& skip,
          std::vector<std::string>& out)
{
    // The order NTFS keeps names in: for the ASCII names of the tests, compared upper-cased.
    std::vector<fs::directory_entry> entries(fs::directory_iterator(folder), fs::directory_iterator{});
    const auto upper = [](std::string name) {
        for (char& c : name)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        return name;
    };
    // Names are ordered by their upper-cased form, with the original name as a tiebreak. For
    // example, "b.txt", "a.txt" and "A.txt" sort as "A.txt", "a.txt", "b.txt", because "A.TXT"
    // ties and 'A' sorts before 'a'. Only a to z are folded.
    std::sort(entries.begin(), entries.end(), [&](const fs::directory_entry& a, const fs::directory_entry& b) {
        const std::string na = a.path().filename().string(), nb = b.path().filename().string();
        return std::make_pair(upper(na), na) < std::make_pair(upper(nb), nb);
    });
    for (const fs::directory_entry& entry : entries) {
        if (entry.is_directory()) {
            std::error_code ec;
            // The skipped folder is matched by identity, so a differently spelled path to it still
            // matches. An error from equivalent counts as no match.
            if (!skip.empty() && fs::equivalent(entry.path(), skip, ec))
                continue;
            walk(entry.path(), root, updater, skip, out);
        } else if (entry.path().filename() != updater) {
            out.push_back(fs::relative(entry.path(), root).string());
        }
    }
}

// Reads its arguments in triples of archive, entry name and source file. Each archive must hold
// exactly that one entry, with the source's CRC and bytes. The entry must be deflated (method 8)
// when the source has bytes and stored (method 0) when it is empty. The script prints OK, or one
// line per problem.
constexpr const char* kZipCheck = R"PY(
import sys, zipfile, zlib
a = sys.argv[1:]
bad = []
for i in range(0, len(a), 3):
    arc, name, src = a[i:i + 3]
    data = open(src, 'rb').read()
    with zipfile.ZipFile(arc) as z:
        infos = z.infolist()
        if [x.filename for x in infos] != [name]:
            bad.append('%s: entries %r' % (arc, [x.filename for x in infos]))
            continue
        info = infos[0]
        if info.CRC != zlib.crc32(data):
            bad.append('%s: recorded CRC %d, file CRC %d' % (arc, info.CRC, zlib.crc32(data)))
        if z.testzip() is not None or z.read(name) != data:
            bad.append('%s: content differs' % arc)
        if info.compress_type != (8 if data else 0):
            bad.append('%s: method %d' % (arc, info.compress_type))
print('\n'.join(bad) if bad else 'OK')
)PY";

}  // namespace

std::vector<std::string> PackOrder(const std::string& chosen, const std::string& updater, const std::string& skip)
{
    std::vector<std::string> out;
    // The chosen folder is both the start and the root, so paths come out relative to it.
    walk(chosen, chosen, updater, skip, out);
    return out;
}

void ExpectUpdateSet(const ExpectedSet& e)
{
    struct Archive {
        std::string zip, name, source;
    };
    std::vector<Archive> archives;
    // A missing archive gives "-1" instead of throwing, so the comparison of the whole list
    // reports it as a wrong line.
    auto sizeOf = [](const std::string& path) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        return ec ? std::string("-1") : std::to_string(size);
    };

    const std::string updaterSource = e.Chosen + "/" + e.Updater;
    const std::string updaterZip = e.Upload + "/" + e.Updater + ".zip";
    archives.push_back({updaterZip, e.Updater, updaterSource});
    // The updater is listed in [self] with the CRC of its source and the size of its own archive,
    // and it is the first archive checked below.
    std::string want = "[self]\r\nIAM=" + e.Updater + "|" + std::to_string(ZlibCrc32(ReadFileBytes(updaterSource))) +
                       "|" + sizeOf(updaterZip) + "\r\n[misc]\r\nServer=" + e.Server + "\r\nModifyHost=" +
                       (e.ModifyHost ? "1" : "0") + "\r\n[files]\r\nfcount=" + std::to_string(e.Files.size()) + "\r\n";
    int index = 1;
    for (const std::string& file : e.Files) {
        std::string listed = file;
        std::replace(listed.begin(), listed.end(), '/', '\\');
        const std::string source = e.Chosen + "/" + file;
        const std::string zip = e.Upload + "/" + file + ".zip";
        // Example: with Files {"sub/a.txt"} and Critical false, the line is "F1=sub\a.txt|", then
        // the source's CRC, "|", the archive's size and "|n". Numbering starts at 1 and follows
        // the order of Files.
        want += "F" + std::to_string(index++) + "=" + listed + "|" + std::to_string(ZlibCrc32(ReadFileBytes(source))) +
                "|" + sizeOf(zip) + (e.Critical ? "|c" : "|n") + "\r\n";
        // Inside its archive, a file is stored under its bare name, without its folders.
        archives.push_back({zip, fs::path(file).filename().string(), source});
    }
    // The whole file is compared at once, so line endings, order and counts must all match.
    EXPECT_EQ(ReadFileBytes(e.Upload + "/updates.lst"), want);

    // Without the peer tools, each archive is read back through the zip tests' own reader and
    // checked for one entry with the right name and bytes.
    if (!PeersAvailable()) {
        for (const Archive& a : archives) {
            const auto entries = orvzip::test::PythonReads(a.zip);
            ASSERT_EQ(entries.size(), 1u) << a.zip;
            EXPECT_EQ(entries[0].Name, a.name) << a.zip;
            EXPECT_EQ(entries[0].Data, ReadFileBytes(a.source)) << a.zip;
        }
        return;
    }
    std::string unzipLoop = "for a in";
    std::string pyArgs;
    for (const Archive& a : archives) {
        unzipLoop += " " + ShellQuote(a.zip);
        pyArgs += " " + ShellQuote(a.zip) + " " + ShellQuote(a.name) + " " + ShellQuote(a.source);
    }
    // unzip -tq prints nothing for an archive that passes, and the loop echoes only failures, so
    // empty output means every archive passed.
    unzipLoop += "; do unzip -tq \"$a\" >/dev/null || echo \"unzip -t failed: $a\"; done";
    const CommandResult unzip = RunCommand(unzipLoop);
    EXPECT_EQ(unzip.output, "");
    // One Python run checks every archive, with all the triples on its command line.
    const CommandResult py = RunCommand("python3 -c " + ShellQuote(kZipCheck) + pyArgs);
    EXPECT_EQ(py.output, "OK\n");
}

ToolRun RunProgram(const std::string& program, const std::string& cwd, const std::string& args)
{
    TempDir capture;
    // Standard output and error go to separate files in a temporary folder and are read back with
    // carriage returns removed. The exit code is the command's own.
    const CommandResult r = RunCommand("(" + ChangeDirCommand(cwd) + " && " +
                                       ShellQuote(ProgramPath(TARNWICK_BIN_DIR, program)) + " " + args + " >" +
                                       ShellQuote(capture / "out") + " 2>" + ShellQuote(capture / "err") + ")");
    return {r.exitCode, WithoutCarriageReturns(ReadFileBytes(capture / "out")),
            WithoutCarriageReturns(ReadFileBytes(capture / "err"))};
}

TreeSnapshot SnapshotTree(const std::string& folder)
{
    TreeSnapshot files;
    std::error_code ec;
    // An error stops the walk quietly, so a missing folder gives an empty snapshot. Linked folders
    // are not entered, and linked files and anything that is not a regular file are left out.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        const std::string relative = std::filesystem::relative(it->path(), folder).generic_string();
        files[relative] = {ReadFileBytes(it->path().string()), it->last_write_time()};
    }
    return files;
}

// Lets test failures show a snapshot by its size and time instead of dumping its bytes.
void PrintTo(const FileSnapshot& file, std::ostream* os)
{
    *os << file.Bytes.size() << " bytes, time " << file.Time.time_since_epoch().count();
}

}  // namespace tarnwick::test
