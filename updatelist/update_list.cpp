// update_list.cpp -- writing the groups of lines of updates.lst.
#include "updatelist/update_list.h"

#include "runtime/stream.h"

namespace tarnwick {

void WriteUpdateList(TStream& file, const std::vector<std::string>& lines)
{
    // The whole list is built in memory and goes to the stream in a single WriteBuffer call; every
    // line, the last one included, gets CR LF.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    file.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

std::string SelfLine() { return "[self]"; }

std::string IamLine(const std::string& updaterName, std::uint32_t crc, std::int32_t size)
{
    return "IAM=" + updaterName + "|" + std::to_string(crc) + "|" + std::to_string(size);
}

std::vector<std::string> MiscLines(const std::string& serverAddress, bool modifyHost, std::int32_t fileCount)
{
    // The file count comes before any F line, so the caller must know it before writing the files.
    return {"[misc]", "Server=" + serverAddress, modifyHost ? "ModifyHost=1" : "ModifyHost=0", "[files]",
            "fcount=" + std::to_string(fileCount)};
}

std::string FileLine(std::int32_t index, const std::string& listPath, std::uint32_t crc, std::int32_t size,
                     bool critical)
{
    // Index 3, path "a\b", crc 7, size 10, critical gives "F3=a\b|7|10|c".
    return "F" + std::to_string(index) + "=" + listPath + "|" + std::to_string(crc) + "|" + std::to_string(size) +
           (critical ? "|c" : "|n");
}

}  // namespace tarnwick
