/*
 * Splits URLs by hand for credentials, scheme and host, finding "://" and taking the authority to
 * end at the first "/", "?" or "#". Escaping and normalising go through RoundTrip, which parses a
 * value into a fresh libcurl URL handle and reads the same part back. The unique_ptr deleters free
 * the handle and the text libcurl allocated on every return path.
 */
#include "platform/inet/InternetUrl.h"

#include <curl/curl.h>

#include <memory>

#include "platform/sys/AsciiCase.h"

namespace {

struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter
{
    void operator()(char* text) const { curl_free(text); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using TextPtr = std::unique_ptr<char, TextDeleter>;

// Sets part of a fresh URL handle to value with flags and reads part back; "" on failure.
std::string RoundTrip(CURLUPart part, const std::string& value, unsigned int flags)
{
    // A null handle is the one failure turned into an exception; every parse failure below gives
    // "".
    UrlPtr url(curl_url());
    if (!url)
        throw std::bad_alloc();
    if (curl_url_set(url.get(), part, value.c_str(), flags) != CURLUE_OK)
        return {};
    char* text = nullptr;
    if (curl_url_get(url.get(), part, &text, 0) != CURLUE_OK)
        return {};
    TextPtr owned(text);
    // The std::string is built from text before owned frees it at the end of the scope.
    return text;
}

} // namespace

std::string InternetUrl::WithoutCredentials(const std::string& url)
{
    size_t start = url.find("://");
    if (start == std::string::npos)
        return url;
    start += 3;
    // The user information ends at the last "@" of the authority, which ends at the path.
    size_t end = url.find_first_of("/?#", start);
    size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

std::string InternetUrl::SchemeOf(const std::string& url)
{
    size_t end = url.find("://");
    if (end == std::string::npos || end == 0)
        return {};
    std::string scheme;
    for (size_t i = 0; i < end; ++i) {
        char c = url[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return {};
        scheme.push_back(AsciiCase::Lower(c));
    }
    return scheme;
}

std::string InternetUrl::HostOf(const std::string& url)
{
    size_t start = url.find("://");
    if (start == std::string::npos)
        return {};
    start += 3;
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        return authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    size_t colon = authority.find(':');
    return authority.substr(0, colon);
}

std::string InternetUrl::EscapePath(const std::string& path)
{
    // An empty path is returned as it is, without going through libcurl.
    if (path.empty())
        return path;
    return RoundTrip(CURLUPART_PATH, path, CURLU_URLENCODE);
}

std::string InternetUrl::Normalise(const std::string& url)
{
    // A URL made only of blanks, or an empty one, gives "". Otherwise the blanks from first to
    // last are cut off before parsing.
    size_t first = url.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = url.find_last_not_of(" \t\r\n");
    // Any scheme is parsed, so that the caller can tell an unsupported one by its name.
    return RoundTrip(CURLUPART_URL, url.substr(first, last - first + 1),
                     CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME);
}
