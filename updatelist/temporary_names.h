// temporary_names.h -- the names under which a build and a publish write each new file of a
// set in its final folder before the switch, so that a leftover is always recognised.
#pragma once

#include <cstddef>
#include <string>

namespace tarnwick {

// "~tarnwick-", 8 hex digits, ".tmp": this many bytes.
inline constexpr std::size_t kTemporaryNameLength = 22;
// The temporary name of that number.
std::string TemporaryName(unsigned number);
// Whether name is one of the temporary names.
bool IsTemporaryName(const std::string& name);

}  // namespace tarnwick
