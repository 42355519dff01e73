// windows_names.h -- the names a Windows client cannot hold.
#pragma once

#include <string>

namespace tarnwick {

// Why a Windows file system cannot hold this one name (a control character, one of
// \ / : * ? " < > |, a trailing space or dot, a device's name), in words; empty when it can.
std::string WindowsNameFault(const std::string& name);

}  // namespace tarnwick
