// update_list.cpp -- writing the groups of lines of updates.lst.
#include "builder/update_list.h"

#include "runtime/textfile.h"

namespace tarnwick {

// Each line goes out in the order given; ParseUpdateList reads the fixed lines back by position,
// so callers must pass the IAM line, MiscLines and the F lines in that order.
void WriteUpdateList(const std::string& path, const std::vector<std::string>& lines)
{
    TTextFile list;  // closed by its destructor if a write fails
    list.Rewrite(path);
    for (const std::string& line : lines)
        list.WriteLine(line);
    list.Close();
}

std::string IamLine(const std::string& updaterName, std::uint32_t crc, std::int32_t size)
{
    // For example, IamLine("Fernpatch.exe", 123, 4567) gives "IAM=Fernpatch.exe|123|4567".
    return "IAM=" + updaterName + "|" + std::to_string(crc) + "|" + std::to_string(size);
}

std::vector<std::string> MiscLines(const std::string& serverAddress, bool modifyHost, std::int32_t fileCount)
{
    return {"[misc]", "Server=" + serverAddress, modifyHost ? "ModifyHost=1" : "ModifyHost=0", "[files]",
            "fcount=" + std::to_string(fileCount)};
}

std::string FileLine(std::int32_t index, const std::string& listPath, std::uint32_t crc, std::int32_t size,
                     const std::string& flag)
{
    // The flag is appended as it stands, so it must carry its own bar: the reader accepts only
    // "|c" or "|n" at the end. FileLine(1, "data\\a.pak", 77, 900, "|c") gives
    // "F1=data\a.pak|77|900|c".
    return "F" + std::to_string(index) + "=" + listPath + "|" + std::to_string(crc) + "|" + std::to_string(size) +
           flag;
}

}  // namespace tarnwick
