// remote_verify.h -- the set as a web server gives it: the list (at most 64 MiB), then every
// archive into a temporary file, several at once, each checked as it arrives and deleted again.
// Used by tarnwick-verify --url and tarnwick-publish --verify-url.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "runtime/progress.h"
#include "net/http/http_fetch.h"
#include "verify/set_verify.h"

namespace tarnwick::net {

TVerifyResult VerifyRemoteSet(const std::string& base, int codePage, int parallel, const THttpLimits& limits,
                              const TOnProgress& onProgress = {});

// Whether the web server at base serves this very list, byte for byte (a set that agrees with
// itself may still be an older one: a cache in front of the server, another document root).
// Nothing when it does; else the problem, naming the list's URL.
std::optional<TVerifyProblem> ServedListProblem(const std::string& base, const std::string& expected,
                                                const THttpLimits& limits);

}  // namespace tarnwick::net
