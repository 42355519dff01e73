// sftp_target.h -- SFTP as a publishing target: Tarnwick speaks SFTP version 3 on the pipes of
// OpenSSH's ssh, which makes the connection with the user's SSH settings, agent, keys and
// known hosts.
#pragma once

#include <memory>

#include "net/target_factory.h"

namespace tarnwick::net {

// Starts the first session at once, raising ETargetError naming the URL when it cannot log in
// (a wrong key or password, an unknown or changed host key); nothing has been sent then.
std::unique_ptr<IPublishTarget> OpenSftpTarget(const TTargetUrl& url, const TNetworkOptions& options);

}  // namespace tarnwick::net
