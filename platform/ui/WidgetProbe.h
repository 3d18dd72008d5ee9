#pragma once
#include <string>
#include <vector>

// Test support for programs on the window layer (library qor_ui_probe): looks at this
// program's toolkit windows, found by caption, and at their controls, found by dialog id,
// and acts on them as a user would. UI thread only. Each call gives false (or an empty
// answer) when the window or the control is not there; geometry needs the window shown
// and laid out.
struct ProbeRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class WidgetProbe
{
public:
    static bool WindowExists(const std::string& caption);
    // Shown on the screen.
    static bool IsMapped(const std::string& caption);
    static bool IsResizable(const std::string& caption);
    static bool HasIcon(const std::string& caption);

    // The pixel size of the area the controls sit in (the dialog's client area).
    static bool ClientSize(const std::string& caption, int& width, int& height);
    // A control's place in that area, in pixels.
    static bool ControlRect(const std::string& caption, int id, ProbeRect& rect);
    static bool ControlVisible(const std::string& caption, int id);
    // The text a label or button shows.
    static std::string ControlText(const std::string& caption, int id);
    // The texts of every button in the window (dialog controls or not), in the window's order.
    static std::vector<std::string> ButtonTexts(const std::string& caption);
    // The fraction a progress bar shows; -1 when there is no such bar.
    static double ProgressFraction(const std::string& caption, int id);
    // In the font the control draws with: the pixel width of DialogUnits::kAlphabet and the
    // line height of DialogUnits::kLineSample.
    static bool TextExtent(const std::string& caption, int id, int& alphabetWidth, int& height);

    static bool ClickButton(const std::string& caption, int id);
    // As the window's close button would.
    static bool Close(const std::string& caption);
    static bool PressEscape(const std::string& caption);
    // A right-click in the window: true when it opened a context menu (closed again here).
    static bool OpenContextMenu(const std::string& caption);
    // The texts the context menu's items show, "" for a separator.
    static std::vector<std::string> ContextMenuItems(const std::string& caption);
    // Chooses the item that shows shownText.
    static bool ActivateContextMenuItem(const std::string& caption, const std::string& shownText);
};
