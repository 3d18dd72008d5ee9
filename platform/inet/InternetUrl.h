#pragma once
#include <string>

// Text operations on URLs given by settings and lists, escaping included: the one home for
// percent-encoding in this program (libcurl's URL API underneath). Any thread; nothing
// throws but bad_alloc.
class InternetUrl
{
public:
    // url without its "user:password@" part (the rest unchanged, byte for byte), so that it
    // can be shown or stored; url itself when it has none.
    static std::string WithoutCredentials(const std::string& url);

    // The scheme of url in lower case; "" when url does not start with "scheme://".
    static std::string SchemeOf(const std::string& url);

    // The host of an absolute URL, without user, port or the brackets of an IPv6 address;
    // "" when url has no "://".
    static std::string HostOf(const std::string& url);

    // path as the path part of a URL: "/" separates its parts and stays; every other byte
    // but letters, digits and "-._~" is percent-encoded (blanks, "%", "#", "?", "\", control
    // bytes, bytes above 0x7E ...), so that a name reaches the server as it is written.
    static std::string EscapePath(const std::string& path);

    // url ready for a request: blanks around it dropped; blanks and bytes above 0x7E inside
    // it percent-encoded; "%", "#" and "?" keep their URL meaning. "" when url is not an
    // absolute URL that can be parsed (also when it holds control bytes).
    static std::string Normalise(const std::string& url);
};
