// s3_target.cpp -- the primitives of a target over the S3 API: signed requests on libcurl
// handles kept between them, listings by prefix and delimiter, conditional writes for the lock.
#include "net/s3/s3_target.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "net/curl_failure.h"
#include "net/curl_global.h"
#include "net/handle_pool.h"
#include "net/listing_cache.h"
#include "net/s3/s3_xml.h"
#include "net/url.h"
#include "runtime/digest.h"
#include "runtime/parallel_run.h"
#include "runtime/stream.h"

namespace tarnwick::net {
namespace {

// Server-side copies in flight at once for one group of renames: each is one request.
constexpr int kCopiesAtOnce = 4;
// A single PUT or server-side copy stores at most 5 GiB; more needs a multipart upload.
constexpr std::int64_t kMostInOnePut = 5LL << 30;
// The body hash sent in x-amz-content-sha256 by every request that sets no other, as GET, HEAD,
// DELETE and the PUT of a copy do.
const std::string kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Turns a hex digest into base64 of its bytes, as Content-MD5 wants. Each pair of digits becomes
// one byte, and a lone last digit is dropped. Each 3 bytes give 4 characters, and a short last
// group is padded with "=". For "ff" the one byte 0xff gives triple 0xff0000, whose 6-bit groups
// 63 and 48 give "/w", then "==".
std::string base64OfHex(const std::string& hex)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned c = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        const unsigned triple = (a << 16) | (b << 8) | c;
        out += alphabet[(triple >> 18) & 63];
        out += alphabet[(triple >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(triple >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[triple & 63] : '=';
    }
    return out;
}

// Where collect puts a reply's bytes. A Limit below zero means no bound.
struct TSink {
    std::string* Into;
    std::int64_t Limit;
    bool* TooLarge;
    CURL* Handle = nullptr;  // with it, a refusal's body is bounded as a reply is, not by Limit
};

// The libcurl write callback for bodies and for headers. Returning 0 instead of size * count makes
// libcurl stop the transfer with CURLE_WRITE_ERROR, after TooLarge has been set. Once the status
// is 300 or more, the body sink's bound becomes kMaxReplyBytes. So a ReadFile with a small
// maxBytes still gets an error document whole enough to parse.
size_t collect(char* data, size_t size, size_t count, void* sink)
{
    auto* to = static_cast<TSink*>(sink);
    std::int64_t limit = to->Limit;
    long status = 0;
    if (to->Handle && curl_easy_getinfo(to->Handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 300)
        limit = kMaxReplyBytes;
    if (limit >= 0 && static_cast<std::int64_t>(to->Into->size() + size * count) > limit) {
        *to->TooLarge = true;
        return 0;
    }
    to->Into->append(data, size * count);
    return size * count;
}

// The value of a response header (the last of that name), without its line end.
std::string headerValue(const std::string& headers, const std::string& name)
{
    // The loop does not stop at the first match, so a later header of that name replaces an
    // earlier one. Names are compared case-insensitively: "etag: \"x\"\r" matches "ETag" and gives
    // "\"x\"".
    std::string found;
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find('\n', start);
        if (end == std::string::npos)
            end = headers.size();
        const std::string line = headers.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(':');
        // Only a line whose colon comes right after exactly as many characters as the name can
        // match, which also skips the status line.
        if (colon == std::string::npos || colon != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < colon && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (!same)
            continue;
        found = line.substr(colon + 1);
        while (!found.empty() && (found.front() == ' ' || found.front() == '\t'))
            found.erase(0, 1);
        while (!found.empty() && (found.back() == '\r' || found.back() == ' '))
            found.pop_back();
    }
    return found;
}

// Drops one pair of surrounding double quotes, so "\"abc\"" gives "abc". Anything else is returned
// as it is.
std::string unquoted(std::string etag)
{
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        etag = etag.substr(1, etag.size() - 2);
    return etag;
}

// What one request sends.
struct TS3Request {
    const char* Method = "GET";
    std::string Key;      // the object; with Bucket, none
    bool Bucket = false;  // the bucket itself
    // Every value must be percent-encoded and the names must already be in sorted order, because
    // libcurl signs the query as given.
    std::string Query;    // sorted and encoded as the signature wants it, "=" after every name
    std::vector<std::string> Headers;
    TFileStream* Body = nullptr;
    std::int64_t BodySize = 0;
    std::function<void(std::int64_t)> OnBodySent;  // told of the body's bytes as they leave
    // Only performOn's POST branch reads this; PUT bodies come from Body.
    const std::string* BodyText = nullptr;  // a POST's body, from memory
    std::string BodySha256 = kEmptySha256;
    // Bounds only the success body; collect switches to kMaxReplyBytes for statuses of 300 or
    // more.
    std::int64_t Limit = kMaxReplyBytes;  // of the response's body
};

// What one request gets back.
struct TS3Answer {
    CURLcode Code = CURLE_OK;
    long Status = 0;
    std::string Body;
    std::string Headers;
    bool TooLarge = false;
    std::string Error;      // libcurl's words
    // Filled from ConnectionFailureText. fail checks it before anything else, so a connection
    // never made is reported as Unreachable.
    std::string Unreached;  // why no connection was made
};

// A folder as the store lists it below the prefix: whether anything is there, and the objects
// directly in it.
struct TFolderListing {
    // True when any object or common prefix lies below the folder's key prefix, its own marker
    // object included.
    bool Exists = false;
    // Only names directly in the folder, keyed by the part after the folder's prefix.
    std::map<std::string, TS3Object> Files;
};

class TS3Target final : public IPublishTarget {
public:
    // The handle pool holds Connections * kCopiesAtOnce handles, so each worker can run its group
    // of parallel copies.
    TS3Target(const TTargetUrl& url, const TNetworkOptions& options, const TS3Credentials& credentials)
        : url_(url), options_(options), credentials_(credentials), handles_(options.Connections * kCopiesAtOnce)
    {
        EnsureCurlGlobal();
        bucket_ = url.Host;
        prefix_ = url.Folder;
        // The region comes from the options, else from the credentials, else it is us-east-1. The
        // same region picks AWS's endpoint and goes into the signature.
        region_ = !options.S3.Region.empty() ? options.S3.Region : !credentials.Region.empty() ? credentials.Region : "us-east-1";
        std::string endpoint = options.S3.EndpointUrl;
        if (endpoint.empty())
            endpoint = "https://s3." + region_ + ".amazonaws.com";
        while (!endpoint.empty() && endpoint.back() == '/')
            endpoint.pop_back();
        // With Auto, an endpoint given means path-style; AWS's own endpoint gets virtual-hosted
        // addressing.
        const bool pathStyle = options.S3.Addressing == TS3Addressing::Path ||
                               (options.S3.Addressing == TS3Addressing::Auto && !options.S3.EndpointUrl.empty());
        if (pathStyle) {
            base_ = endpoint + "/" + bucket_ + "/";
        } else {
            const std::size_t schemeEnd = endpoint.find("://");
            const std::size_t hostStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
            base_ = endpoint.substr(0, hostStart) + bucket_ + "." + endpoint.substr(hostStart) + "/";
        }
        signing_ = "aws:amz:" + region_ + ":s3";
        if (options_.OnProtocolLine)
            options_.OnProtocolLine("* object storage at " + base_ + " (region " + region_ + "), credentials from " +
                                    credentials.Source + "; the lock is an object written only if absent "
                                    "(If-None-Match: *)");
    }

    std::string Where(const std::string& path) const override
    {
        return "s3://" + bucket_ + "/" + PercentEncoded(prefix_ + path, true);
    }

    std::optional<TTargetFile> Stat(const std::string& path) override
    {
        // The parent folder's cached listing is used rather than a HEAD, so stats of many files in
        // one folder cost one listing. The entry carries no time.
        const TFolderListing listing = listed(TargetFolderOf(path));
        const auto it = listing.Files.find(TargetNameOf(path));
        if (it == listing.Files.end())
            return std::nullopt;
        return TTargetFile{it->second.Size, std::nullopt};
    }

    std::optional<std::vector<std::string>> ListFiles(const std::string& folder) override
    {
        const TFolderListing listing = listed(folder);
        // A folder with nothing below it exists only if this target made it. The root is always
        // listed, even when empty.
        if (!listing.Exists && !folder.empty() && !madeHere(folder))
            return std::nullopt;
        std::vector<std::string> names;
        for (const auto& [name, object] : listing.Files)
            names.push_back(name);
        return names;
    }

    std::optional<std::string> ReadFile(const std::string& path, std::int64_t maxBytes) override
    {
        TS3Request request;
        request.Key = prefix_ + path;
        request.Limit = maxBytes;
        const TS3Answer answer = perform(request);
        // TooLarge is checked first: a cut-off body also fails succeeded, and it should not be
        // reported as a plain failure.
        if (answer.TooLarge)
            throw ETargetError(TTargetFault::TooLarge, Where(path), "larger than " + std::to_string(maxBytes) + " bytes");
        if (answer.Code == CURLE_OK && answer.Status == 404)
            return std::nullopt;
        if (!succeeded(answer))
            fail(Where(path), answer);
        return answer.Body;
    }

    // The bucket must be there and the credentials taken; the prefix needs nothing made. Asked
    // by a listing of one key, whose refusal tells why in its body.
    void MakeRoot() override
    {
        TS3Request request;
        request.Bucket = true;
        // max-keys=1 keeps the reply small. Only whether the listing is allowed matters here, not
        // what it holds.
        request.Query = "list-type=2&max-keys=1&prefix=" + PercentEncoded(prefix_, false);
        const TS3Answer answer = perform(request);
        if (answer.Code == CURLE_OK && answer.Status == 404)
            throw ETargetError(TTargetFault::NotFound, "s3://" + bucket_ + "/",
                               "the store has no bucket " + bucket_ + " (at " + base_ + "); make it first");
        if (!succeeded(answer))
            fail("s3://" + bucket_ + "/", answer);
    }

    // Keys need no folders: one is a folder while something is below it, or once this target
    // made it, until it is removed; never where an object has its name.
    bool MakeFolder(const std::string& folder) override
    {
        // Stat looks in the parent's listing for an object named like the folder. Such an object
        // blocks the folder, and nothing is sent to the store either way.
        if (Stat(folder))
            return false;
        std::lock_guard guard(madeMutex_);
        made_.insert(folder);
        return true;
    }

    // An empty object "FOLDER/" written only if no object has that key: one writer wins.
    bool MakeNewFolder(const std::string& folder) override
    {
        TS3Request request;
        request.Method = "PUT";
        request.Key = prefix_ + folder + "/";
        request.Headers = {"If-None-Match: *", "Content-Type: application/x-directory"};
        const TS3Answer answer = perform(request);
        // The listing is forgotten whatever the answer, so the next Stat or listing reads the
        // marker's real state.
        cache_.Changed(folder);
        // 412 means the precondition failed: an object with this key is already there, so another
        // writer holds it.
        if (answer.Code == CURLE_OK && answer.Status == 412)
            return false;
        if (answer.Code == CURLE_OK && answer.Status == 501)
            throw ETargetError(TTargetFault::Protocol, Where(folder + "/"),
                               "this store does not take conditional writes (If-None-Match), which the lock of a "
                               "publish needs; a lock by listing is not supported yet");
        if (!succeeded(answer))
            fail(Where(folder + "/"), answer);
        return true;
    }

    void Put(const std::string& localFile, const std::string& path) override
    {
        // The file is read twice. The first pass computes the SHA-256, which the signature covers,
        // and the MD5 for Content-MD5. The seek back to the start then lets the upload read it
        // again from its first byte.
        TFileStream in(localFile, FileMode::OpenRead);
        const std::int64_t size = in.Size();
        // Checked before any hashing, so an oversized file is refused without being read.
        if (size > kMostInOnePut)
            throw ETargetError(TTargetFault::TooLarge, Where(path),
                               "larger than 5 GiB, which one upload can carry; multipart uploads are not supported yet");
        TDigest sha256(TDigestKind::Sha256);
        TDigest md5(TDigestKind::Md5);
        {
            std::vector<char> buffer(1 << 16);
            for (std::int64_t got; (got = in.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()))) > 0;) {
                sha256.Update(buffer.data(), static_cast<std::size_t>(got));
                md5.Update(buffer.data(), static_cast<std::size_t>(got));
            }
        }
        in.Seek(0, SeekOrigin::Beginning);
        const std::string md5Hex = md5.HexFinal();
        TS3Request request;
        request.Method = "PUT";
        request.Key = prefix_ + path;
        request.Body = &in;
        request.BodySize = size;
        request.OnBodySent = [this](std::int64_t bytes) { CountSent(bytes); };
        request.BodySha256 = sha256.HexFinal();
        // The store checks the body against its MD5 and refuses one that changed on the way.
        request.Headers = {"Content-MD5: " + base64OfHex(md5Hex), "Content-Type: " + contentTypeOf(path),
                           "Cache-Control: " + cacheControlOf(path)};
        const TS3Answer answer = perform(request);
        // The cached listing of the file's folder is dropped even when the PUT failed, since the
        // object may or may not have been stored.
        cache_.Changed(path);
        if (!succeeded(answer))
            fail(Where(path), answer);
        // For a single PUT the store's ETag is expected to be the MD5 hex of the body. A missing
        // ETag is not treated as a mismatch.
        const std::string etag = unquoted(headerValue(answer.Headers, "ETag"));
        if (!etag.empty() && etag != md5Hex)
            throw ETargetError(TTargetFault::InOut, Where(path),
                               "the store keeps it under the ETag " + etag + ", not the MD5 of what was sent (" + md5Hex +
                                   ")");
    }

    // A server-side copy onto the final key, which gets the headers of its kind, then the
    // temporary object deleted.
    TRenamed RenameOver(const std::string& from, const std::string& to) override
    {
        // The temporary object is deleted only after a copy that succeeded. NotFound leaves
        // nothing to delete, and a failed copy throws first.
        const TRenamed outcome = copyOnto(from, to);
        if (outcome == TRenamed::Done)
            deleteObject(from);
        return outcome;
    }

    // The copies several at once (each is one request the store carries out on its own), then
    // the temporary objects deleted in one request.
    std::vector<TRenamed> RenameOverMany(const std::vector<std::pair<std::string, std::string>>& renames) override
    {
        // An entry whose copy threw stays Denied. Its exception is kept and raised only after the
        // deletes below.
        std::vector<TRenamed> outcomes(renames.size(), TRenamed::Denied);
        std::vector<std::exception_ptr> errors(renames.size());
        RunInParallel(renames.size(), kCopiesAtOnce, [&](std::size_t i) {
            try {
                outcomes[i] = copyOnto(renames[i].first, renames[i].second);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
        std::vector<std::string> copied;
        for (std::size_t i = 0; i < renames.size(); ++i)
            if (outcomes[i] == TRenamed::Done)
                copied.push_back(renames[i].first);
        // The temporaries of every successful copy are deleted even when other copies failed. Of
        // several errors, only the first in input order is rethrown.
        deleteObjects(copied);
        for (const std::exception_ptr& error : errors)
            if (error)
                std::rethrow_exception(error);
        return outcomes;
    }

    bool Remove(const std::string& path) override
    {
        // Asked of the object itself: a listing would be read again after every delete.
        TS3Request request;
        request.Method = "HEAD";
        request.Key = prefix_ + path;
        const TS3Answer answer = perform(request);
        // A missing object gives false without any DELETE. Any other failure of the HEAD throws.
        if (answer.Code == CURLE_OK && answer.Status == 404)
            return false;
        if (!succeeded(answer))
            fail(Where(path), answer);
        deleteObject(path);
        return true;
    }

    // A folder goes once nothing is below it: its marker object, if any, with it. One that is
    // not there (nothing below, not made) is not removed.
    bool RemoveFolder(const std::string& folder) override
    {
        // No delimiter is used, so keys at any depth below the folder come back. One page is
        // enough to tell whether anything besides the marker is there.
        const TS3ListPage below = listPage(prefix_ + folder + "/", "", "");
        bool marker = false;
        for (const TS3Object& object : below.Objects) {
            if (object.Key != prefix_ + folder + "/")
                return false;
            marker = true;
        }
        if (!below.Prefixes.empty())
            return false;
        bool made = false;
        {
            std::lock_guard guard(madeMutex_);
            // The folder is forgotten as made even when its marker is deleted too.
            made = made_.erase(folder) > 0;
        }
        if (marker)
            deleteObject(folder + "/");
        cache_.Changed(folder);
        // False when neither a marker existed nor this target had made it, as for a folder that
        // was never there.
        return marker || made;
    }

    // The store keeps its own time of each upload, not the file's.
    bool KeepsTimes() const override { return false; }

private:
    // Lets ListFiles report a folder made by MakeFolder as existing while nothing is below it.
    bool madeHere(const std::string& folder)
    {
        std::lock_guard guard(madeMutex_);
        return made_.count(folder) > 0;
    }

    std::string contentTypeOf(const std::string& path) const
    {
        const std::string name = TargetNameOf(path);
        // Decided by the file name alone, wherever it lies. A name of exactly ".zip" or ".txt" is
        // not long enough and gets application/octet-stream.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0)
            return "application/zip";
        if (name == "updates.lst" || (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0))
            return "text/plain";
        return "application/octet-stream";
    }

    std::string cacheControlOf(const std::string& path) const
    {
        // Only the list at the target's root gets the list's Cache-Control; a file of that name in
        // a subfolder gets the archive setting.
        return path == "updates.lst" ? options_.S3.ListCacheControl : options_.S3.ArchiveCacheControl;
    }

    TRenamed copyOnto(const std::string& from, const std::string& to)
    {
        TS3Request request;
        request.Method = "PUT";
        request.Key = prefix_ + to;
        // The source key is encoded the same way as request keys. REPLACE makes the copy take the
        // headers given here instead of those of the temporary object.
        request.Headers = {"x-amz-copy-source: /" + bucket_ + "/" + S3EncodedKey(prefix_ + from),
                           "x-amz-metadata-directive: REPLACE", "Content-Type: " + contentTypeOf(to),
                           "Cache-Control: " + cacheControlOf(to)};
        const TS3Answer answer = perform(request);
        cache_.Changed(to);
        // A copy may fail after its 200 has been sent: the body then says so.
        if (answer.Code == CURLE_OK && answer.Status == 404)
            return TRenamed::NotFound;
        // The store can send a 200 and then report the failure in the body, so an error code
        // parsed from a 200 reply also fails the copy.
        if (!succeeded(answer) || !ParseS3Error(answer.Body).Code.empty())
            fail(Where(to), answer);
        return TRenamed::Done;
    }

    // Objects deleted a thousand a request (DeleteObjects); what the store could not delete
    // is named.
    void deleteObjects(const std::vector<std::string>& paths)
    {
        // Batches of at most 1000 keys: 2500 paths give requests of 1000, 1000 and 500. An empty
        // list sends nothing.
        for (std::size_t from = 0; from < paths.size(); from += 1000) {
            // Quiet makes the reply list only the keys that failed, so any error element parsed
            // from it means a failed delete.
            std::string body = "<Delete><Quiet>true</Quiet>";
            const std::size_t to = std::min(paths.size(), from + 1000);
            for (std::size_t i = from; i < to; ++i) {
                body += "<Object><Key>" + XmlEscaped(prefix_ + paths[i]) + "</Key></Object>";
                // Listings are forgotten before the request, so they are re-read even if the batch
                // fails.
                cache_.Changed(paths[i]);
            }
            body += "</Delete>";
            TS3Request request;
            request.Method = "POST";
            request.Bucket = true;
            request.Query = "delete=";
            request.BodyText = &body;
            request.BodySha256 = HexDigestOf(TDigestKind::Sha256, body);
            request.Headers = {"Content-MD5: " + base64OfHex(HexDigestOf(TDigestKind::Md5, body)),
                               "Content-Type: application/xml"};
            const TS3Answer answer = perform(request);
            // A failure is reported at the first path of its batch; batches already sent stay
            // done.
            if (!succeeded(answer))
                fail(Where(paths[from]), answer);
            if (const TS3Error error = ParseS3Error(answer.Body); !error.Code.empty())
                throw ETargetError(TTargetFault::InOut, Where(paths[from]),
                                   "the store did not delete every object asked: " + error.Code +
                                       (error.Message.empty() ? "" : ": " + error.Message));
        }
    }

    void deleteObject(const std::string& path)
    {
        TS3Request request;
        request.Method = "DELETE";
        request.Key = prefix_ + path;
        const TS3Answer answer = perform(request);
        cache_.Changed(path);
        // A 404 counts as done, so deleting an object that is already gone is not an error.
        if (!succeeded(answer) && !(answer.Code == CURLE_OK && answer.Status == 404))
            fail(Where(path), answer);
    }

    // One page of ListObjectsV2 below keyPrefix.
    TS3ListPage listPage(const std::string& keyPrefix, const std::string& delimiter, const std::string& token)
    {
        TS3Request request;
        request.Bucket = true;
        // The query's names in order, each value encoded as the signature encodes it.
        if (!token.empty())
            request.Query += "continuation-token=" + PercentEncoded(token, false) + "&";
        if (!delimiter.empty())
            request.Query += "delimiter=" + PercentEncoded(delimiter, false) + "&";
        request.Query += "list-type=2&prefix=" + PercentEncoded(keyPrefix, false);
        request.Limit = kMaxListingBytes;
        const TS3Answer answer = perform(request);
        if (answer.TooLarge)
            throw ETargetError(TTargetFault::TooLarge, "s3://" + bucket_ + "/" + PercentEncoded(keyPrefix, true),
                               "one page of its listing is longer than " + std::to_string(kMaxListingBytes) + " bytes");
        if (!succeeded(answer))
            fail("s3://" + bucket_ + "/" + PercentEncoded(keyPrefix, true), answer);
        return ParseS3ListPage(answer.Body);
    }

    TFolderListing listed(const std::string& folder)
    {
        // No keep function is given, so every listing that completes is cached. A listing that
        // throws leaves nothing cached and is read again next time.
        return cache_.Get(folder, [&] {
            // The root's prefix is prefix_ alone; a folder adds "/" so that "a" does not also
            // match keys of "ab".
            const std::string keyPrefix = prefix_ + (folder.empty() ? "" : folder + "/");
            TFolderListing listing;
            std::string token;
            std::int64_t entries = 0;
            do {
                // Checked before each page, so a long listing can be stopped between requests.
                ThrowIfInterrupted();
                TS3ListPage page = listPage(keyPrefix, "/", token);
                // Objects and prefixes are counted over all pages together, so the bound applies
                // to the whole folder and not to one page.
                entries += static_cast<std::int64_t>(page.Objects.size() + page.Prefixes.size());
                if (entries > static_cast<std::int64_t>(kMaxFolderEntries))
                    throw ETargetError(TTargetFault::TooLarge, Where(folder),
                                       "more than " + std::to_string(kMaxFolderEntries) + " names in one folder");
                listing.Exists = listing.Exists || !page.Objects.empty() || !page.Prefixes.empty();
                for (TS3Object& object : page.Objects) {
                    // A key no longer than the prefix is the folder's own marker "FOLDER/". A key
                    // that does not start with the prefix is ignored.
                    if (object.Key.size() <= keyPrefix.size() || object.Key.compare(0, keyPrefix.size(), keyPrefix) != 0)
                        continue;  // the folder's own marker, or what the store should not have sent
                    std::string name = object.Key.substr(keyPrefix.size());
                    // A name still holding "/" lies in a subfolder and is left out.
                    if (name.find('/') == std::string::npos)
                        listing.Files.emplace(std::move(name), std::move(object));
                }
                // A truncated page without a token is refused. Sending an empty token would list
                // from the start again and never end.
                if (page.Truncated && page.NextToken.empty())
                    throw ETargetError(TTargetFault::Protocol, Where(folder),
                                       "the store said its listing goes on but gave no token to go on from");
                token = page.Truncated ? page.NextToken : "";
            } while (!token.empty());
            return listing;
        });
    }

    // A body cut off at its bound is not a success, even with a 2xx status.
    static bool succeeded(const TS3Answer& answer)
    {
        return answer.Code == CURLE_OK && answer.Status >= 200 && answer.Status < 300 && !answer.TooLarge;
    }

    // The most specific reason comes first: no connection, then a libcurl failure, then the
    // store's error code, then the bare status. So a 403 carrying SignatureDoesNotMatch becomes
    // LoginRefused rather than Denied.
    [[noreturn]] void fail(const std::string& where, const TS3Answer& answer) const
    {
        if (!answer.Unreached.empty())
            throw ETargetError(TTargetFault::Unreachable, where, answer.Unreached);
        if (answer.Code != CURLE_OK) {
            const std::string said = answer.Error.empty() ? curl_easy_strerror(answer.Code) : answer.Error;
            if (answer.Code == CURLE_OPERATION_TIMEDOUT)
                throw ETargetError(TTargetFault::Timeout, where, said);
            if (answer.Code == CURLE_PEER_FAILED_VERIFICATION || answer.Code == CURLE_SSL_CACERT_BADFILE)
                throw ETargetError(TTargetFault::Certificate, where, "the store's certificate does not verify: " + said);
            throw ETargetError(TTargetFault::InOut, where, said);
        }
        const TS3Error error = ParseS3Error(answer.Body);
        std::string said = "the store answered " + std::to_string(answer.Status);
        if (!error.Code.empty())
            said += " " + error.Code + (error.Message.empty() ? "" : ": " + error.Message);
        if (error.Code == "SignatureDoesNotMatch")
            throw ETargetError(TTargetFault::LoginRefused, where,
                               said + " (the request's signature does not match: a wrong secret key, or another "
                                      "region; credentials from " + credentials_.Source + ")");
        if (error.Code == "InvalidAccessKeyId")
            throw ETargetError(TTargetFault::LoginRefused, where,
                               said + " (the store knows no such access key; credentials from " + credentials_.Source + ")");
        if (error.Code == "RequestTimeTooSkewed")
            throw ETargetError(TTargetFault::LoginRefused, where, said + " (this machine's clock is off)");
        if (answer.Status == 403)
            throw ETargetError(TTargetFault::Denied, where, said);
        if (answer.Status == 404)
            throw ETargetError(TTargetFault::NotFound, where, said);
        throw ETargetError(TTargetFault::InOut, where, said);
    }

    TS3Answer perform(const TS3Request& request)
    {
        // A connection is borrowed for one request only. With several threads, each request gets
        // its own handle.
        std::optional<TCurlConnection> handle(BorrowConnection(handles_, options_.TimeoutSeconds, "s3://" + bucket_ + "/"));
        TS3Answer answer;
        try {
            answer = performOn(*handle, request);
        } catch (...) {
            handles_.Drop();
            throw;
        }
        handles_.Put(std::move(*handle));
        return answer;
    }

    TS3Answer performOn(TCurlConnection& handle, const TS3Request& request)
    {
        CURL* const h = handle.Easy();
        TS3Answer answer;
        // Declared outside the PUT branch so that it lives until Perform has read all of the body.
        TCurlUpload upload;  // the body, while libcurl reads it
        char error[CURL_ERROR_SIZE] = "";
        const std::string url =
            base_ + (request.Bucket ? std::string() : S3EncodedKey(request.Key)) + (request.Query.empty() ? "" : "?" + request.Query);
        std::vector<std::string> headers = request.Headers;
        headers.push_back("x-amz-content-sha256: " + request.BodySha256);
        if (!credentials_.SessionToken.empty())
            headers.push_back("x-amz-security-token: " + credentials_.SessionToken);
        curl_slist* list = nullptr;
        for (const std::string& header : headers)
            if (curl_slist* grown = curl_slist_append(list, header.c_str()))
                list = grown;
        // Only the body sink carries the handle, so only the body's bound changes with the status;
        // headers stay bounded by kMaxReplyBytes.
        TSink body{&answer.Body, request.Limit, &answer.TooLarge, h};
        bool headersTooLong = false;
        TSink head{&answer.Headers, kMaxReplyBytes, &headersTooLong};
        CURLcode rc = CURLE_OK;
        // Stops at the first setopt that fails: later options are skipped, and Perform is not run
        // with rc set.
        const auto set = [&](CURLoption option, auto value) {
            if (rc == CURLE_OK)
                rc = curl_easy_setopt(h, option, value);
        };
        // Clears the previous request's options on the reused handle before any are set. The
        // handle's open connection is kept for the next request.
        curl_easy_reset(h);
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_ERRORBUFFER, error);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_SSL_OPTIONS, kSslOptions);
        set(CURLOPT_AWS_SIGV4, signing_.c_str());
        // Apart, not as "key:secret": an access key may hold a ":".
        set(CURLOPT_USERNAME, credentials_.AccessKey.c_str());
        set(CURLOPT_PASSWORD, credentials_.SecretKey.c_str());
        set(CURLOPT_HTTPHEADER, list);
        set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.ConnectTimeoutSeconds));
        set(CURLOPT_LOW_SPEED_LIMIT, 1024L);
        set(CURLOPT_LOW_SPEED_TIME, 30L);
        set(CURLOPT_TIMEOUT, static_cast<long>(options_.TimeoutSeconds));
        set(CURLOPT_WRITEFUNCTION, &collect);
        set(CURLOPT_WRITEDATA, &body);
        set(CURLOPT_HEADERFUNCTION, &collect);
        set(CURLOPT_HEADERDATA, &head);
        const std::string method = request.Method;
        if (method == "HEAD") {
            set(CURLOPT_NOBODY, 1L);
        } else if (method == "POST") {
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDS, request.BodyText ? request.BodyText->data() : "");
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.BodyText ? request.BodyText->size() : 0));
        } else if (method == "PUT") {
            set(CURLOPT_UPLOAD, 1L);
            set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.Body ? request.BodySize : 0));
            // A PUT with no file, as for a copy or a folder marker, uploads zero bytes through a
            // read callback that returns 0 at once.
            if (request.Body) {
                upload = TCurlUpload{request.Body, request.OnBodySent};
                set(CURLOPT_READFUNCTION, &TCurlUpload::Read);
                set(CURLOPT_READDATA, &upload);
            } else {
                set(CURLOPT_READFUNCTION, +[](char*, size_t, size_t, void*) -> size_t { return 0; });
            }
        } else if (method != "GET") {
            set(CURLOPT_CUSTOMREQUEST, request.Method);
        }
        if (options_.OnProtocolLine)
            options_.OnProtocolLine("> " + method + " " + url);
        if (rc == CURLE_OK)
            rc = handle.Perform();
        // Freed right after Perform, before the headers-too-long check can throw, so the list is
        // freed on that path too.
        curl_slist_free_all(list);
        answer.Code = rc;
        answer.Error = error;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.Status);
        answer.Unreached = ConnectionFailureText(h, rc, url);
        if (options_.OnProtocolLine)
            options_.OnProtocolLine("< " + std::to_string(answer.Status));
        if (headersTooLong)
            throw ETargetError(TTargetFault::TooLarge, url,
                               "the store's response headers are longer than " + std::to_string(kMaxReplyBytes) + " bytes");
        // A body cut short at the bound is complete enough for the caller to say so.
        if (answer.TooLarge && answer.Code == CURLE_WRITE_ERROR)
            answer.Code = CURLE_OK;
        return answer;
    }

    TTargetUrl url_;
    TNetworkOptions options_;
    TS3Credentials credentials_;
    std::string bucket_;
    std::string prefix_;  // the keys' common start: the URL's folder, "/" at its end unless empty
    std::string region_;
    std::string base_;     // the bucket's URL, "/" at its end
    std::string signing_;  // libcurl's signature provider: "aws:amz:REGION:s3"
    THandlePool<TCurlConnection> handles_;
    TListingCache<TFolderListing> cache_;
    std::mutex madeMutex_;
    std::set<std::string> made_;  // folders made by this target with nothing below them yet
};

}  // namespace

std::string S3EncodedKey(const std::string& key) { return PercentEncoded(key, true); }

std::unique_ptr<IPublishTarget> OpenS3Target(const TTargetUrl& url, const TNetworkOptions& options,
                                             const TS3Credentials& credentials)
{
    auto target = std::make_unique<TS3Target>(url, options, credentials);
    // Checking the bucket and the credentials at once means a wrong setup fails when the target is
    // opened, before any publish work.
    target->MakeRoot();
    return target;
}

}  // namespace tarnwick::net
