// The browser build's HTTP client: the page's fetch through emscripten's fetch API, synchronous on
// the sender's worker thread (as libcurl is on the desktop), with the same rules: http and https
// only, the timeout, a bounded answer. Redirects are the browser's to follow. Signing uses
// Nettle's HMAC-SHA256 and base64.
#ifdef __EMSCRIPTEN__
#include <emscripten/fetch.h>
#include <nettle/base64.h>
#include <nettle/hmac.h>
#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <string>

#include "services/internal/http.h"

namespace Korvel::detail {

namespace {
// SQLite's POSIX locks are no-ops in the browser: the outbox's connections (writer, sender,
// keeper) lock with lock folders instead, which the browser's file system makes atomic. Registered
// before main, so before any connection opens.
[[maybe_unused]] const bool kDotfileLocks = [] {
    sqlite3_initialize();
    if (sqlite3_vfs* dotfile = sqlite3_vfs_find("unix-dotfile")) sqlite3_vfs_register(dotfile, 1);
    return true;
}();

bool Allowed(const std::string& aUrl) {
    return aUrl.rfind("http://", 0) == 0 || aUrl.rfind("https://", 0) == 0;
}
}  // namespace

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

HttpResponse HttpClient::Post(const std::string& aUrl, const std::string& aBody,
                              const std::vector<std::string>& aHeaders, double aTimeoutSeconds,
                              std::size_t aBodyLimit, double aSuccessBodySeconds) {
    return Perform(aUrl, &aBody, aHeaders, aTimeoutSeconds, aBodyLimit, aSuccessBodySeconds);
}

HttpResponse HttpClient::Get(const std::string& aUrl, const std::vector<std::string>& aHeaders,
                             double aTimeoutSeconds, std::size_t aBodyLimit) {
    return Perform(aUrl, nullptr, aHeaders, aTimeoutSeconds, aBodyLimit, -1);
}

// A synchronous fetch hands over the whole answer at once, so aSuccessBodySeconds has nothing to
// cut short here: the timeout bounds the transfer as a whole.
HttpResponse HttpClient::Perform(const std::string& aUrl, const std::string* aBody,
                                 const std::vector<std::string>& aHeaders, double aTimeoutSeconds,
                                 std::size_t aBodyLimit, double /*aSuccessBodySeconds*/) {
    HttpResponse r;
    if (!Allowed(aUrl)) {
        r.error = "only http and https are allowed";
        return r;
    }
    if (abort_ && abort_()) {
        r.error = "aborted";
        return r;
    }
    // "Name: value" lines become the name / value pairs fetch takes, ending with a null.
    std::vector<std::string> parts;
    for (const std::string& h : aHeaders) {
        const std::size_t colon = h.find(':');
        if (colon == std::string::npos) continue;
        std::size_t start = colon + 1;
        while (start < h.size() && h[start] == ' ') ++start;
        parts.push_back(h.substr(0, colon));
        parts.push_back(h.substr(start));
    }
    std::vector<const char*> headers;
    for (const std::string& p : parts) headers.push_back(p.c_str());
    headers.push_back(nullptr);

    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, aBody ? "POST" : "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_SYNCHRONOUS;
    attr.timeoutMSecs = aTimeoutSeconds > 0 ? static_cast<unsigned long>(aTimeoutSeconds * 1000) + 1 : 1;
    attr.requestHeaders = headers.data();
    if (aBody) {
        attr.requestData = aBody->data();
        attr.requestDataSize = aBody->size();
    }
    emscripten_fetch_t* fetch = emscripten_fetch(&attr, aUrl.c_str());
    if (!fetch) {
        r.error = "no HTTP client (the browser's fetch refused the request)";
        return r;
    }
    r.status = fetch->status;
    if (r.status == 0) {
        r.error = fetch->statusText[0] ? fetch->statusText : "no answer (refused, blocked or timed out)";
    } else {
        // The answer's headers, as "name: value" lines; names kept in lower case as on the desktop.
        const std::size_t length = emscripten_fetch_get_response_headers_length(fetch);
        std::string raw(length + 1, '\0');
        if (length > 0) emscripten_fetch_get_response_headers(fetch, raw.data(), raw.size());
        raw.resize(length);
        std::size_t at = 0;
        while (at < raw.size()) {
            std::size_t end = raw.find('\n', at);
            if (end == std::string::npos) end = raw.size();
            std::string line = raw.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t start = colon + 1;
            while (start < line.size() && line[start] == ' ') ++start;
            r.headers.emplace_back(std::move(name), line.substr(start));
        }
        const std::size_t size = static_cast<std::size_t>(fetch->numBytes);
        const std::size_t kept = size < aBodyLimit ? size : aBodyLimit;
        r.body.assign(fetch->data ? fetch->data : "", fetch->data ? kept : 0);
        if (size > aBodyLimit) {
            r.bodyCut = true;
            r.error = "the answer's body is longer than the limit";
        }
    }
    emscripten_fetch_close(fetch);
    return r;
}

std::string HmacSha256Base64(const std::string& aKey, const std::string& aMessage) {
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, aKey.size(), reinterpret_cast<const std::uint8_t*>(aKey.data()));
    hmac_sha256_update(&ctx, aMessage.size(), reinterpret_cast<const std::uint8_t*>(aMessage.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
    std::string out(BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE), '\0');
    base64_encode_raw(reinterpret_cast<char*>(out.data()), SHA256_DIGEST_SIZE, digest);
    return out;
}

}  // namespace Korvel::detail

#endif  // __EMSCRIPTEN__
