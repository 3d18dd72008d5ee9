#pragma once
#include <sys/types.h>

#include <string>

// The files of a registered window's endpoint in the per-user folder: "<base>.sock", its
// listening socket, and "<base>.info" beside it with the window's class name and caption.
// <base> is "w<pid>-<n>-<random>", so that a finder can tell whether the endpoint's program
// has ended. The info file holds "qorweb-window 1\n", then "class <length>\n<bytes>\n" and
// "caption <length>\n<bytes>\n" (any bytes, newlines included); it is written as
// "<base>.info.tmp" and renamed over the old one. NewBase on the UI thread; the rest on any.
class EndpointInfo
{
public:
    static constexpr char kSocketSuffix[] = ".sock";
    static constexpr char kInfoSuffix[] = ".info";
    static constexpr char kTempSuffix[] = ".info.tmp";

    // A base path in folder for a new endpoint of this process, unlike any before it.
    static std::string NewBase(const std::string& folder);
    // The pid an endpoint's file name carries ("w<pid>-..."); 0 when it carries none.
    static pid_t PidOfName(const std::string& name);

    // The info file's text.
    static std::string Encode(const std::string& className, const std::string& caption);
    // Reads an info file's text; false when it is not exactly one well-formed info (then
    // className and caption may hold part of it).
    static bool Decode(const std::string& text, std::string& className, std::string& caption);

    // Reads the info file at path; false when it is not a well-formed regular file of this
    // user of at most 256 KiB (a link is not followed).
    static bool Read(const std::string& path, std::string& className, std::string& caption);
    // Writes the info file at infoPath ("<base>.info"), replacing the old one in one step so
    // that a reader sees either the old or the new. False on failure, with the old file
    // untouched and no temporary file left.
    static bool Write(const std::string& infoPath, const std::string& className, const std::string& caption);
};
