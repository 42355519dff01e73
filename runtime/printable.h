// printable.h -- text shown in a message or a listing, one line whatever it holds.
#pragma once

#include <string>

namespace tarnwick {

// The text with its control characters written as escapes (\n, \r, \t, \xHH), so that a name
// shown in a message stays on one line.
std::string Printable(const std::string& text);

}  // namespace tarnwick
