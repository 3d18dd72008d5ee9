// URL text operations: escaping names for URL paths, normalising URLs for requests, reading
// their scheme and host.
#include <gtest/gtest.h>

#include "platform/inet/InternetUrl.h"

namespace {

TEST(InternetUrl, EscapePathEncodesEveryByteAPathCannotCarry)
{
    struct Case
    {
        std::string path;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"plain-name_1.~txt", "plain-name_1.~txt"},
        {"dir/sub/file.bin", "dir/sub/file.bin"},
        {"/from/root", "/from/root"},
        {"with blank.txt", "with%20blank.txt"},
        {"100%.txt", "100%25.txt"},
        {"a#b?c.txt", "a%23b%3fc.txt"},
        {"\xe6\x96\x87\xe4\xbb\xb6.txt", "%e6%96%87%e4%bb%b6.txt"},
        {"back\\slash", "back%5cslash"}, // "\" is a byte of the name here, not a separator
        {"sub!$&'()*+,;=:@", "sub%21%24%26%27%28%29%2a%2b%2c%3b%3d%3a%40"},
        {std::string("ctl\x01\x7f\xff", 6), "ctl%01%7f%ff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InternetUrl::EscapePath(c.path), c.escaped) << c.path;
}

TEST(InternetUrl, NormaliseEncodesBlanksAndHighBytesAndKeepsUrlSyntax)
{
    struct Case
    {
        std::string url;
        std::string normalised;
    } cases[] = {
        {"http://127.0.0.1:8080/a.txt", "http://127.0.0.1:8080/a.txt"},
        {"  https://host/dir/a b.txt \r\n", "https://host/dir/a%20b.txt"},
        {"http://host/%41%20already#frag", "http://host/%41%20already#frag"},
        {"http://host/\xc3\xa9?x=1", "http://host/%c3%a9?x=1"},
        {"ftp://user:pass@host/%2Fdir/f", "ftp://user:pass@host/%2Fdir/f"},
        {"file:///etc/hostname", "file:///etc/hostname"}, // parsed; the caller refuses the scheme
        {"not a url", ""},
        {"http://:80/", ""},
        {"http://host/ctl\x01", ""},
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InternetUrl::Normalise(c.url), c.normalised) << c.url;
}

TEST(InternetUrl, SchemeAndHostAreReadFromTheUrlText)
{
    struct Case
    {
        std::string url;
        std::string scheme;
        std::string host;
    } cases[] = {
        {"http://127.0.0.1:8080/a.txt", "http", "127.0.0.1"},
        {"HTTPS://Host.Example/dir?x=1", "https", "Host.Example"},
        {"ftp://user:p@ss@host:21/f", "ftp", "host"}, // the user part ends at the last "@"
        {"http://[::1]:8080/a", "http", "::1"},
        {"http://host#frag", "http", "host"},
        {"http://user@host?q=a@b", "http", "host"}, // an "@" after the authority is not a user's
        {"svn+ssh://host/", "svn+ssh", "host"},
        {"1http://host/", "", "host"},
        {"://host/", "", "host"},
        {"no scheme here", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InternetUrl::SchemeOf(c.url), c.scheme) << c.url;
        EXPECT_EQ(InternetUrl::HostOf(c.url), c.host) << c.url;
    }
}

} // namespace
