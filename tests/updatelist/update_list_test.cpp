// update_list_test.cpp -- the list's writer and reader agree: what the writer's lines say is what
// the reader gives back, byte for byte in the file's form (CR LF, no byte-order mark), and the
// reader refuses the same lines with a flag or a key changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/stream.h"
#include "updatelist/list_paths.h"
#include "updatelist/update_list.h"
#include "updatelist/update_list_reader.h"

namespace tarnwick {
namespace {

std::vector<std::string> sampleLines(bool critical)
{
    std::vector<std::string> lines{SelfLine(), IamLine("Fernpatch.exe", 4000000000u, 1234)};
    for (std::string& line : MiscLines("patch.example.net", false, 2))
        lines.push_back(line);
    lines.push_back(FileLine(1, ListPath("data"), 1, 10, critical));
    lines.push_back(FileLine(2, "data\\maps\\m\xE4p.pak", 2, 20, critical));
    return lines;
}

std::string written(const std::vector<std::string>& lines)
{
    TMemoryStream stream;
    WriteUpdateList(stream, lines);
    return stream.Bytes();
}

TEST(UpdateList, WrittenLinesReadBackAsWritten)
{
    for (const bool critical : {false, true}) {
        const std::string bytes = written(sampleLines(critical));
        EXPECT_EQ(bytes.substr(0, 8), "[self]\r\n");
        EXPECT_NE(bytes.find(critical ? "F1=data|1|10|c\r\n" : "F1=data|1|10|n\r\n"), std::string::npos);
        const TUpdateListContents read = ParseUpdateList(bytes);
        EXPECT_TRUE(read.Problems.empty());
        ASSERT_EQ(read.Archives.size(), 3u);
        EXPECT_TRUE(read.Archives[0].Updater);
        EXPECT_EQ(read.Archives[0].Crc, 4000000000u);
        EXPECT_EQ(read.Archives[2].Path, "data\\maps\\m\xE4p.pak");
        EXPECT_EQ(read.Archives[2].Size, 20);
        EXPECT_EQ(read.Server, "patch.example.net");
    }
}

TEST(UpdateList, ReaderRefusesWhatTheWriterNeverWrites)
{
    const struct {
        const char* from;
        const char* to;
    } changes[] = {
        {"[self]", "[Self]"},
        {"|n\r\n", "|x\r\n"},
        {"fcount=2", "fcount=3"},
        {"Server=", "Servers="},
        {"F2=", "F3="},
        {"\r\n[misc]", "\n[misc]"},
    };
    for (const auto& change : changes) {
        std::string bytes = written(sampleLines(false));
        const std::size_t at = bytes.find(change.from);
        ASSERT_NE(at, std::string::npos) << change.from;
        bytes.replace(at, std::string(change.from).size(), change.to);
        EXPECT_FALSE(ParseUpdateList(bytes).Problems.empty()) << change.from << " -> " << change.to;
    }
}

}  // namespace
}  // namespace tarnwick
