// A small HTTP client for the sender threads: one connection kept per client (so connections are
// reused), POST and GET with a timeout, the answer's status and headers as soon as they arrive, a
// bound on how much of a body is read, and an abort check, polled every few milliseconds, that
// lets a quit cut a transfer short. Only http and https are allowed; redirects are not followed.
// The libcurl client (http.cpp) opens libcurl at its first transfer; a build for another platform
// puts its own client behind the same class.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvel::detail {

struct HttpResponse {
    // 0: no answer (refused, timed out or aborted before the status and headers were complete).
    // Once they are, the status stands even when the body is then cut (see bodyCut).
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;                                          // at most the limit asked for
    bool bodyCut = false;  // the body was longer than the limit, or stopped (timeout, abort) midway
    std::string error;     // the transport problem, when status is 0 or the body was cut

    // The first header of that name (lower case), or empty.
    std::string Header(std::string_view aName) const {
        for (const auto& [name, value] : headers)
            if (name == aName) return value;
        return {};
    }
};

class HttpClient {
public:
    static constexpr std::size_t kDefaultBodyLimit = 1u << 20;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Checked while a transfer runs (every few milliseconds, data moving or not); returning true
    // ends it at once.
    void SetAbortCheck(std::function<bool()> aCheck) { abort_ = std::move(aCheck); }

    // aBodyLimit: how much of the answer's body is kept; the transfer stops once it is reached.
    // aSuccessBodySeconds (when not negative): once a 2xx status and its headers are in, how long
    // its body may still take before the transfer is ended (for callers a 2xx tells enough).
    HttpResponse Post(const std::string& aUrl, const std::string& aBody,
                      const std::vector<std::string>& aHeaders, double aTimeoutSeconds,
                      std::size_t aBodyLimit = kDefaultBodyLimit, double aSuccessBodySeconds = -1);
    HttpResponse Get(const std::string& aUrl, const std::vector<std::string>& aHeaders,
                     double aTimeoutSeconds, std::size_t aBodyLimit = kDefaultBodyLimit);

private:
    HttpResponse Perform(const std::string& aUrl, const std::string* aBody,
                         const std::vector<std::string>& aHeaders, double aTimeoutSeconds,
                         std::size_t aBodyLimit, double aSuccessBodySeconds);
#ifndef __EMSCRIPTEN__
    void* curl_ = nullptr;  // the browser build fetches without handles
    void* multi_ = nullptr;
#endif
    std::function<bool()> abort_;
};

std::string HmacSha256Base64(const std::string& aKey, const std::string& aMessage);

}  // namespace Korvel::detail
