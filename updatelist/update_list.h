// update_list.h -- the lines of updates.lst and their writing.
//
// The list is written in whole lines ended by CR LF and without a byte-order mark. Errors are
// the runtime's EInOutError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/stream.h"

namespace tarnwick {

inline constexpr const char* kUpdateListName = "updates.lst";

// The list's first line, above the updater's.
std::string SelfLine();

// Writes the whole list, its first line (SelfLine) included, into the (new, empty) file, each
// line ended by CR LF.
void WriteUpdateList(TStream& file, const std::vector<std::string>& lines);

// "IAM=" name "|" crc "|" size. CRCs are unsigned, sizes signed (-1 when no archive was found).
std::string IamLine(const std::string& updaterName, std::uint32_t crc, std::int32_t size);
// "[misc]", "Server=...", "ModifyHost=0|1", "[files]", "fcount=...".
std::vector<std::string> MiscLines(const std::string& serverAddress, bool modifyHost, std::int32_t fileCount);
// "F" index "=" path "|" crc "|" size flag, where flag is "|c" for a critical file and "|n"
// otherwise, and path is in list form.
std::string FileLine(std::int32_t index, const std::string& listPath, std::uint32_t crc, std::int32_t size,
                     bool critical);

}  // namespace tarnwick
