// s3_xml.h -- the few answers of object storage that Tarnwick reads: a page of ListObjectsV2 and
// an error's code and message. Read by hand (no XML library): tags found by name, entities
// decoded; what is malformed reads as nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::net {

struct TS3Object {
    std::string Key;
    std::int64_t Size = 0;
    std::string ETag;  // without its quotes
};

struct TS3ListPage {
    std::vector<TS3Object> Objects;
    std::vector<std::string> Prefixes;  // CommonPrefixes: the "folders" below the one listed
    bool Truncated = false;
    std::string NextToken;
};

TS3ListPage ParseS3ListPage(const std::string& xml);

struct TS3Error {
    std::string Code;     // "SignatureDoesNotMatch", "NoSuchBucket" ...; empty when none is told
    std::string Message;  // the server's words
};

TS3Error ParseS3Error(const std::string& xml);

// text as XML's character data: & < > " ' as entities.
std::string XmlEscaped(const std::string& text);

// The XML text with its entities (&amp; &lt; &gt; &quot; &apos; &#N; &#xN;) decoded.
std::string XmlDecoded(const std::string& text);

}  // namespace tarnwick::net
