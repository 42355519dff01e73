// ftp_listing.h -- an MLSD reply taken apart: the regular files of a folder with their sizes and
// modification times, as facts ("type=file;size=123;modify=20261213072636; name") give them.
#pragma once

#include <map>
#include <string>

#include "builder/publish_target.h"

namespace tarnwick::net {

// The regular files the listing names. A line out of form, another kind of entry, or a size
// that is not a number a file can have is left out.
std::map<std::string, TTargetFile> ParseMlsd(const std::string& body);

}  // namespace tarnwick::net
