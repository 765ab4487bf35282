// A small HTTP client over libcurl (opened at the first transfer) for the sender thread: one
// handle kept per service (so connections are reused), POST and GET with a timeout, and an abort
// check that lets a quit cut a transfer short. Only http and https are allowed; redirects are
// not followed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Korvel::detail {

struct HttpResponse {
    long status = 0;  // 0: no answer (refused, timed out, aborted)
    std::string body;
    std::string error;  // transport problem when status is 0
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Checked while a transfer runs; returning true aborts it.
    void SetAbortCheck(std::function<bool()> aCheck) { abort_ = std::move(aCheck); }

    HttpResponse Post(const std::string& aUrl, const std::string& aBody,
                      const std::vector<std::string>& aHeaders, double aTimeoutSeconds);
    HttpResponse Get(const std::string& aUrl, const std::vector<std::string>& aHeaders,
                     double aTimeoutSeconds);

private:
    HttpResponse Perform(const std::string& aUrl, const std::string* aBody,
                         const std::vector<std::string>& aHeaders, double aTimeoutSeconds);
#ifndef __EMSCRIPTEN__
    void* curl_ = nullptr;  // the browser build fetches without a handle
#endif
    std::function<bool()> abort_;
};

std::string HmacSha256Base64(const std::string& aKey, const std::string& aMessage);

}  // namespace Korvel::detail
