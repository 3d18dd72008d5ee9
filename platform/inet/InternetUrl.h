#pragma once
#include <string>

// Text operations on URLs given by settings. Any thread; nothing throws but bad_alloc.
class InternetUrl
{
public:
    // url without its "user:password@" part (the rest unchanged, byte for byte), so that it
    // can be shown or stored; url itself when it has none.
    static std::string WithoutCredentials(const std::string& url);
};
