// codepage.h -- names in the Windows code page that the updater client reads them in.
//
// On Windows the file system's names are already the ANSI code page's bytes; on Linux they are
// UTF-8, and a name that is not ASCII must be converted so that both builds write the same bytes.
#pragma once

#include <optional>
#include <string>

namespace tarnwick {

// The code page a build writes names in unless told otherwise: the ANSI code page on Windows,
// 1252 (Western European Windows) elsewhere.
int DefaultListCodePage();

// True when codePage is one this system can convert names to.
bool CodePageSupported(int codePage);

// text, given in the file system's encoding, as bytes of codePage; ASCII text comes back as it
// is. Nothing when codePage cannot hold one of its characters (or text is not valid in the file
// system's encoding).
std::optional<std::string> ToCodePage(const std::string& text, int codePage);

// The other way: bytes of codePage (a name as the list writes it) in the file system's
// encoding, and in UTF-8 (for a URL). Nothing when they cannot be converted.
std::optional<std::string> FromCodePage(const std::string& bytes, int codePage);
std::optional<std::string> CodePageToUtf8(const std::string& bytes, int codePage);

}  // namespace tarnwick
