// ftp_target_win32.cpp -- FTP targets on Windows: not there yet (Debian ships no libcurl for
// the Windows build, and WinINet's FTP has no TLS). Folder and sftp:// targets work.
#include "app/cli/network_targets.h"

#include "builder/build_state.h"

namespace tarnwick::cli {

std::unique_ptr<IPublishTarget> OpenFtpTarget(const TTargetUrl& url, const TNetworkOptions&)
{
    throw EBuildError(DisplayUrl(url) + ": " + url.SchemeText +
                      ":// targets are not supported yet on Windows; publish to a folder (a mounted share) or to an "
                      "sftp:// target.");
}

}  // namespace tarnwick::cli
