#pragma once

// Dialog units of a dialog font: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height, so that a dialog laid out in
// these units keeps its proportions with any font. Pure arithmetic; any thread.
class DialogUnits
{
public:
    // The text whose width, divided by its 52 letters, is a font's average character width.
    static constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The text whose line height is the font's height: the letters and Chinese characters,
    // as the dialogs' texts are Chinese and their line is as tall as the font that draws
    // those (a fallback font where the dialog font has no such characters).
    static constexpr const char* kLineSample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz中文";

    // The average character width, in whole pixels (rounded), from the pixel width of kAlphabet.
    static int AverageCharWidth(int alphabetWidth);

    // avgCharWidth and charHeight in pixels; values below 1 count as 1.
    DialogUnits(int avgCharWidth, int charHeight);

    // Pixels for a distance in dialog units, rounded half away from zero.
    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;

    int AvgCharWidth() const { return m_avgCharWidth; }
    int CharHeight() const { return m_charHeight; }

private:
    int m_avgCharWidth;
    int m_charHeight;
};
