// s3_options.h -- the settings of an s3:// target: where the store is and how it is addressed,
// and the caching headers players' downloads get.
#pragma once

#include <string>

namespace tarnwick::net {

enum class TS3Addressing {
    Auto,     // virtual-hosted for AWS's own endpoint, path-style for an endpoint given
    Path,     // ENDPOINT/BUCKET/KEY
    Virtual,  // BUCKET.HOST/KEY
};

struct TS3Options {
    std::string EndpointUrl;  // empty: AWS's endpoint of the region
    std::string Region;       // empty: the profile's, else us-east-1
    TS3Addressing Addressing = TS3Addressing::Auto;
    // Players must never get a stale list; archives keep their names from set to set, so they
    // are revalidated too.
    std::string ListCacheControl = "no-cache";
    std::string ArchiveCacheControl = "no-cache";
    bool Given() const { return !EndpointUrl.empty() || !Region.empty() || Addressing != TS3Addressing::Auto; }
};

}  // namespace tarnwick::net
