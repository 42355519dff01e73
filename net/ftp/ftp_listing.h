// ftp_listing.h -- an MLSD reply taken apart: the regular files of a folder with their sizes and
// modification times, as facts ("type=file;size=123;modify=20261213072636; name") give them.
#pragma once

#include <map>
#include <string>

#include "publish/target.h"

namespace tarnwick::net {

// The regular files the listing names. A line out of form or another kind of entry is left
// out; so is a file whose size is not a number a file can have (more than 18 digits, signs,
// letters), and its name goes to absurdSize when given (the first such), for the caller to
// refuse a server that gives such sizes.
std::map<std::string, TTargetFile> ParseMlsd(const std::string& body, std::string* absurdSize = nullptr);

}  // namespace tarnwick::net
