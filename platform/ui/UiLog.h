#pragma once
#include <string>

// Lines of the window layer's diagnostics that tests look for: one text for the code that
// writes them and the tests that read them. A function with fewer arguments gives the part of
// its line that the others leave open.
struct UiLog
{
    // "waiting for <url>: <why>; next try in <n> s": a page could not be had.
    static std::string WaitingFor(const std::string& url) { return "waiting for " + url + ": "; }
    static std::string NextTry(unsigned seconds) { return "; next try in " + std::to_string(seconds) + " s"; }
    // "trying <url> again": the next try of a page that could not be had.
    static std::string TryingAgain(const std::string& url) { return "trying " + url + " again"; }
    // Followed by the reason's number and the address shown.
    static constexpr const char* kWebProcessEnded = "web process ended";
    // "new window refused: <url> (<why>)"; without url, the start of any refusal.
    static std::string NewWindowRefused(const std::string& url = "") { return "new window refused: " + url; }
    // The desktop has no notification area for the tray icon.
    static constexpr const char* kNoNotificationArea =
        "no notification area on this desktop: the icon is not shown until one starts";
    // "message box "<caption>": <text>": a message box is shown.
    static std::string MessageBoxShown(const std::string& caption, const std::string& text)
    {
        return "message box \"" + caption + "\": " + text;
    }
};
