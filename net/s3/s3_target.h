// s3_target.h -- object storage as a publishing target (AWS S3 and every store that speaks its
// API: R2, B2, Spaces, MinIO, Ceph's object gateway), spoken through libcurl, every request
// signed (AWS Signature Version 4) with the body's SHA-256.
#pragma once

#include <memory>

#include "net/s3/s3_credentials.h"
#include "net/target_factory.h"

namespace tarnwick::net {

// s3://BUCKET/PREFIX/ with the credentials found. Folders are key prefixes and need nothing
// made; a lock's folder is an empty object "NAME/" written only if absent (If-None-Match: *);
// a rename is a server-side copy onto the final key, which then gets its Content-Type and
// Cache-Control, and a delete. Every upload carries its MD5 (the store refuses a body that
// changed on the way) and the ETag it is stored under must be that MD5. Raises ETargetError
// naming the URL when the bucket cannot be reached or the store refuses the credentials.
std::unique_ptr<IPublishTarget> OpenS3Target(const TTargetUrl& url, const TNetworkOptions& options,
                                             const TS3Credentials& credentials);

// The key's bytes as a URL's path writes them for the signature: every byte but A-Z a-z 0-9
// - . _ ~ and "/" as %XX, hex in upper case.
std::string S3EncodedKey(const std::string& key);

}  // namespace tarnwick::net
