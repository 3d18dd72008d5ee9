#pragma once
#include <string>

// Lines of the client program's diagnostics that tests look for: one text for the code that
// writes them and the tests that read them.
struct ClientLog
{
    // Followed by the address of the home page on the next line.
    static constexpr const char* kHomeUrl = "homeurl";
    // A second start found the running client hung.
    static constexpr const char* kNotAnswering =
        "the running client does not answer: this start ends without bringing it back";
    // "the updater <path> cannot be started"; the end of that line.
    static std::string UpdaterNotStarted(const std::string& path) { return "the updater " + path + kNotStarted; }
    static constexpr const char* kNotStarted = " cannot be started";
    // "updater message <code>": a message of the updater arrived.
    static std::string UpdaterMessage(unsigned long code) { return "updater message " + std::to_string(code); }
    // Followed by "<n> bytes at <ms>": a scanned code was handed to the page's hello.
    static constexpr const char* kHelloCalled = "hello called with ";
    // Followed by the wall clock's milliseconds: the window is back after a scan.
    static constexpr const char* kWindowBack = "window back at ";
};
