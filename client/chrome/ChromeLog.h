#pragma once
#include <string>

// Lines of the chrome's diagnostics that tests look for: one text for the code that writes
// them and the tests that read them. A function with fewer arguments gives the part of its
// line that the others leave open.
struct ChromeLog
{
    // "page loaded in tab <index>: <url>"; without url, the start of any load in that tab.
    static std::string PageLoaded(int index, const std::string& url = "")
    {
        return "page loaded in tab " + std::to_string(index) + ": " + url;
    }

    // "tab <id> opened at <index>: <url>"
    static std::string TabOpened(int id, int index, const std::string& url)
    {
        return TabOpened(id) + std::to_string(index) + ": " + url;
    }
    // The start of a tab's opening, wherever it goes.
    static std::string TabOpened(int id) { return "tab " + std::to_string(id) + " opened at "; }
    // The part naming where a tab opened, whichever tab it is.
    static std::string OpenedAt(int index) { return " opened at " + std::to_string(index) + ":"; }

    // "tab <id> closed; current <index>": the tab that is current after the close.
    static std::string TabClosed(int id, int current) { return "tab " + std::to_string(id) + ClosedCurrent(current); }
    // The part naming the current tab after a close, whichever tab closed.
    static std::string ClosedCurrent(int current) { return kClosed + std::to_string(current); }
    static constexpr const char* kClosed = " closed; current ";
};
