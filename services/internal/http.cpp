#include "services/internal/http.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>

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

}  // namespace

void GlobalHttpInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::HttpClient() {
    GlobalHttpInit();
    curl_ = curl_easy_init();
}

HttpClient::~HttpClient() {
    curl_easy_cleanup(static_cast<CURL*>(curl_));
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
    CURL* c = static_cast<CURL*>(curl_);
    if (!c) {
        r.error = "no HTTP client";
        return r;
    }
    curl_easy_reset(c);
    const long timeoutMs = aTimeoutSeconds > 0 ? static_cast<long>(aTimeoutSeconds * 1000) + 1 : 1;
    curl_easy_setopt(c, CURLOPT_URL, aUrl.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // other threads: no SIGALRM for timeouts
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &abort_);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "craftstrike/0.1.0");
    curl_slist* headers = nullptr;
    for (const std::string& h : aHeaders) headers = curl_slist_append(headers, h.c_str());
    // Without this curl waits for a "100 Continue" on larger bodies, which collectors rarely send.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (aBody) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, aBody->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aBody->size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        r.error = curl_easy_strerror(rc);
        r.body.clear();
        return r;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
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
