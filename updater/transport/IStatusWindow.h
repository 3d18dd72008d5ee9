#pragma once

// A window that can show a one-line status text at once. The fetcher's callers may name
// one; the window layer implements it for its labels. Called on the fetching thread, so an
// implementation that owns a widget must hand the text to its UI thread.
class IStatusWindow
{
public:
    virtual ~IStatusWindow() = default;
    virtual void ShowStatusText(const char* text) = 0;
};
