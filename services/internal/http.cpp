// The desktop client; the browser build has its own (http_web.cpp).
#ifndef __EMSCRIPTEN__
#include "services/internal/http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <chrono>
#include <string>
#include <string_view>
#include <type_traits>

namespace Korvel::detail {

namespace {

// What a transfer has received so far; the callbacks fill it in.
struct Transfer {
    HttpResponse* response = nullptr;
    std::size_t limit = 0;
    long status = 0;           // of the last status line
    bool headersDone = false;  // the final answer's headers are complete
};

std::size_t WriteBody(char* aData, std::size_t aSize, std::size_t aCount, void* aUser) {
    auto* t = static_cast<Transfer*>(aUser);
    std::string& body = t->response->body;
    const std::size_t n = aSize * aCount;
    if (body.size() + n > t->limit) {
        // Enough read: what a caller needs of an answer is far less than a hostile collector sends.
        body.append(aData, t->limit - body.size());
        t->response->bodyCut = true;
        return 0;
    }
    body.append(aData, n);
    return n;
}

std::size_t ReadHeader(char* aData, std::size_t aSize, std::size_t aCount, void* aUser) {
    auto* t = static_cast<Transfer*>(aUser);
    const std::size_t n = aSize * aCount;
    std::string_view line(aData, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    HttpResponse& r = *t->response;
    if (line.substr(0, 5) == "HTTP/") {
        // A new answer (after a "100 Continue", the real one): start over.
        r.headers.clear();
        t->headersDone = false;
        t->status = 0;
        const std::size_t sp = line.find(' ');
        if (sp != std::string_view::npos)
            for (std::size_t i = sp + 1; i < line.size() && i < sp + 4 && line[i] >= '0' && line[i] <= '9';
                 ++i)
                t->status = t->status * 10 + (line[i] - '0');
    } else if (line.empty()) {
        if (t->status >= 200) t->headersDone = true;
    } else if (const std::size_t colon = line.find(':');
               colon != std::string_view::npos && r.headers.size() < 100) {
        std::string name(line.substr(0, colon));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        r.headers.emplace_back(std::move(name), std::string(value.substr(0, 2048)));
    }
    return n;
}

// libcurl is opened at the first transfer, not linked: with the thirty-odd libraries it brings
// (TLS, Kerberos, LDAP, SSH, ...) it cost every start of the game about 10 ms in the dynamic
// loader, and a run without analytics settings never sends anything. Its soname has been
// libcurl.so.4 since 2006; the header still gives the types and constants.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    std::string error;  // empty once every function is found and the library initialised
};

Curl LoadCurl() {
    Curl c;
    void* lib = nullptr;
    for (const char* name : {"libcurl.so.4", "libcurl.so"})
        if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!lib) {
        const char* why = dlerror();
        c.error = std::string("libcurl cannot be loaded: ") + (why ? why : "not found");
        return c;
    }
    // Kept for the life of the process: handles may live until its end.
    bool missing = false;
    auto find = [&](auto& fn, const char* symbol) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, symbol));
        if (!fn && !missing) c.error = std::string("libcurl has no ") + symbol;
        missing = missing || !fn;
    };
    find(c.global_init, "curl_global_init");
    find(c.easy_init, "curl_easy_init");
    find(c.easy_cleanup, "curl_easy_cleanup");
    find(c.easy_reset, "curl_easy_reset");
    find(c.easy_setopt, "curl_easy_setopt");
    find(c.easy_perform, "curl_easy_perform");
    find(c.easy_getinfo, "curl_easy_getinfo");
    find(c.easy_strerror, "curl_easy_strerror");
    find(c.slist_append, "curl_slist_append");
    find(c.slist_free_all, "curl_slist_free_all");
    find(c.multi_init, "curl_multi_init");
    find(c.multi_cleanup, "curl_multi_cleanup");
    find(c.multi_add_handle, "curl_multi_add_handle");
    find(c.multi_remove_handle, "curl_multi_remove_handle");
    find(c.multi_perform, "curl_multi_perform");
    find(c.multi_poll, "curl_multi_poll");
    find(c.multi_info_read, "curl_multi_info_read");
    if (missing) return c;
    if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) c.error = "libcurl does not initialise";
    return c;
}

// Loaded once, by whichever thread transfers first (a function-local static is initialised
// exactly once, the others waiting), which also makes curl's global set-up happen once.
const Curl& Api() {
    static const Curl api = LoadCurl();
    return api;
}

}  // namespace

HttpClient::HttpClient() = default;

HttpClient::~HttpClient() {
    if (multi_) Api().multi_cleanup(static_cast<CURLM*>(multi_));
    if (curl_) Api().easy_cleanup(static_cast<CURL*>(curl_));
}

HttpResponse HttpClient::Post(const std::string& aUrl, const std::string& aBody,
                              const std::vector<std::string>& aHeaders, double aTimeoutSeconds,
                              std::size_t aBodyLimit, double aSuccessBodySeconds) {
    return Perform(aUrl, &aBody, aHeaders, aTimeoutSeconds, aBodyLimit, aSuccessBodySeconds);
}

HttpResponse HttpClient::Get(const std::string& aUrl, const std::vector<std::string>& aHeaders,
                             double aTimeoutSeconds, std::size_t aBodyLimit) {
    return Perform(aUrl, nullptr, aHeaders, aTimeoutSeconds, aBodyLimit, -1);
}

HttpResponse HttpClient::Perform(const std::string& aUrl, const std::string* aBody,
                                 const std::vector<std::string>& aHeaders, double aTimeoutSeconds,
                                 std::size_t aBodyLimit, double aSuccessBodySeconds) {
    HttpResponse r;
    const Curl& api = Api();
    if (!api.error.empty()) {
        r.error = "no HTTP client (" + api.error + ")";
        return r;
    }
    if (!curl_) curl_ = api.easy_init();
    if (!multi_) multi_ = api.multi_init();
    CURL* c = static_cast<CURL*>(curl_);
    CURLM* m = static_cast<CURLM*>(multi_);
    if (!c || !m) {
        r.error = "no HTTP client";
        return r;
    }
    if (abort_ && abort_()) {
        r.error = "stopped before it started";
        return r;
    }
    Transfer t;
    t.response = &r;
    t.limit = aBodyLimit;
    api.easy_reset(c);
    const long timeoutMs = aTimeoutSeconds > 0 ? static_cast<long>(aTimeoutSeconds * 1000) + 1 : 1;
    api.easy_setopt(c, CURLOPT_URL, aUrl.c_str());
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // other threads: no SIGALRM for timeouts
    api.easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, &ReadHeader);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    api.easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
    api.easy_setopt(c, CURLOPT_USERAGENT, "craftstrike/0.1.0");
    curl_slist* headers = nullptr;
    for (const std::string& h : aHeaders) headers = api.slist_append(headers, h.c_str());
    // Without this curl waits for a "100 Continue" on larger bodies, which collectors rarely send.
    headers = api.slist_append(headers, "Expect:");
    api.easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (aBody) {
        api.easy_setopt(c, CURLOPT_POST, 1L);
        api.easy_setopt(c, CURLOPT_POSTFIELDS, aBody->data());
        api.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aBody->size()));
    } else {
        api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // Through the multi interface with a short poll: the abort check runs every 10 ms whether or
    // not data moves (an easy transfer's progress callback comes about once a second when stalled).
    CURLcode rc = CURLE_OK;
    if (api.multi_add_handle(m, c) != CURLM_OK) {
        rc = CURLE_FAILED_INIT;
    } else {
        int running = 1;
        bool aborted = false;
        bool cutAfterSuccess = false;
        std::chrono::steady_clock::time_point headersAt{};
        for (;;) {
            if (api.multi_perform(m, &running) != CURLM_OK) {
                rc = CURLE_FAILED_INIT;
                break;
            }
            if (!running) break;
            if (abort_ && abort_()) {
                aborted = true;
                break;
            }
            if (aSuccessBodySeconds >= 0 && t.headersDone && t.status >= 200 && t.status < 300) {
                const auto now = std::chrono::steady_clock::now();
                if (headersAt == std::chrono::steady_clock::time_point{}) headersAt = now;
                if (now - headersAt > std::chrono::duration<double>(aSuccessBodySeconds)) {
                    cutAfterSuccess = true;
                    break;
                }
            }
            api.multi_poll(m, nullptr, 0, 10, nullptr);
        }
        if (aborted) {
            rc = CURLE_ABORTED_BY_CALLBACK;
        } else if (cutAfterSuccess) {
            rc = CURLE_OPERATION_TIMEDOUT;
        } else if (rc == CURLE_OK) {
            int left = 0;
            while (CURLMsg* msg = api.multi_info_read(m, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) rc = msg->data.result;
        }
        api.multi_remove_handle(m, c);
    }
    api.slist_free_all(headers);
    if (t.headersDone) {
        // The status and headers are in: the answer is judged by them, whatever became of the body.
        r.status = t.status;
        if (rc != CURLE_OK) {
            if (!r.bodyCut) r.error = rc == CURLE_ABORTED_BY_CALLBACK ? "stopped" : api.easy_strerror(rc);
            r.bodyCut = true;
        }
        return r;
    }
    r.status = 0;
    r.headers.clear();
    r.body.clear();
    r.bodyCut = false;
    r.error = rc == CURLE_OK ? "no complete answer"
                             : (rc == CURLE_ABORTED_BY_CALLBACK ? "stopped" : api.easy_strerror(rc));
    return r;
}

std::string HmacSha256Base64(const std::string& aKey, const std::string& aMessage) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), aKey.data(), static_cast<int>(aKey.size()),
         reinterpret_cast<const unsigned char*>(aMessage.data()), aMessage.size(), digest, &length);
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(length));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace Korvel::detail

#endif  // __EMSCRIPTEN__
