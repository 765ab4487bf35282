// The desktop client; the browser build has its own (http_web.cpp).
#ifndef __EMSCRIPTEN__
#include "services/internal/http.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <type_traits>

namespace Korvel::detail {

namespace {

std::size_t WriteBody(char* aData, std::size_t aSize, std::size_t aCount, void* aUser) {
    auto* body = static_cast<std::string*>(aUser);
    // A collector has no business sending more; stop reading rather than grow without end.
    if (body->size() > (1u << 20)) return 0;
    body->append(aData, aSize * aCount);
    return aSize * aCount;
}

int Progress(void* aUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* check = static_cast<std::function<bool()>*>(aUser);
    return (*check && (*check)()) ? 1 : 0;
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
    if (curl_) Api().easy_cleanup(static_cast<CURL*>(curl_));
}

HttpResponse HttpClient::Post(const std::string& aUrl, const std::string& aBody,
                              const std::vector<std::string>& aHeaders, double aTimeoutSeconds) {
    return Perform(aUrl, &aBody, aHeaders, aTimeoutSeconds);
}

HttpResponse HttpClient::Get(const std::string& aUrl, const std::vector<std::string>& aHeaders,
                             double aTimeoutSeconds) {
    return Perform(aUrl, nullptr, aHeaders, aTimeoutSeconds);
}

HttpResponse HttpClient::Perform(const std::string& aUrl, const std::string* aBody,
                                 const std::vector<std::string>& aHeaders, double aTimeoutSeconds) {
    HttpResponse r;
    const Curl& api = Api();
    if (!api.error.empty()) {
        r.error = "no HTTP client (" + api.error + ")";
        return r;
    }
    if (!curl_) curl_ = api.easy_init();
    CURL* c = static_cast<CURL*>(curl_);
    if (!c) {
        r.error = "no HTTP client";
        return r;
    }
    api.easy_reset(c);
    const long timeoutMs = aTimeoutSeconds > 0 ? static_cast<long>(aTimeoutSeconds * 1000) + 1 : 1;
    api.easy_setopt(c, CURLOPT_URL, aUrl.c_str());
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // other threads: no SIGALRM for timeouts
    api.easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
    api.easy_setopt(c, CURLOPT_XFERINFODATA, &abort_);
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
    const CURLcode rc = api.easy_perform(c);
    api.slist_free_all(headers);
    if (rc != CURLE_OK) {
        r.error = api.easy_strerror(rc);
        r.body.clear();
        return r;
    }
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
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
