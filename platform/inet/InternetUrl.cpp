#include "platform/inet/InternetUrl.h"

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
