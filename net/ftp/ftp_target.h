// ftp_target.h -- FTP as a publishing target, plain (ftp://), with explicit TLS (ftpes://) or
// implicit TLS (ftps://), spoken through libcurl.
#pragma once

#include <memory>

#include "net/target_factory.h"

namespace tarnwick::net {

// Connects and logs in at once with options.Login, raising ETargetError naming the URL when it
// cannot; nothing has been sent then.
std::unique_ptr<IPublishTarget> OpenFtpTarget(const TTargetUrl& url, const TNetworkOptions& options);

}  // namespace tarnwick::net
