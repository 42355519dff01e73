// ftp_options.h -- what only an FTP target over TLS (ftpes://, ftps://) takes.
#pragma once

#include <string>

namespace tarnwick::net {

struct TFtpOptions {
    std::string CaFile;  // an authority (PEM) trusted beside the system's
    bool Given() const { return !CaFile.empty(); }
};

}  // namespace tarnwick::net
