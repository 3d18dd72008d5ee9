#pragma once

// The layer's own style sheets for the toolkit's widgets, added to the default screen once
// each. UI thread only.
class ScreenStyle
{
public:
    // Adds css (a literal, kept for the program's life) to the default screen at the
    // application's priority; a second call with the same css, or a call before there is a
    // screen, does nothing.
    static void Install(const char* css);
};
