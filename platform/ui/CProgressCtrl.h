#pragma once
#include "platform/ui/CWnd.h"

// A progress bar of a dialog with a 32-bit range; the bar is full when the position
// reaches the upper end of the range. Works without a window too (then nothing is shown).
// UI thread only.
class CProgressCtrl : public CWnd
{
public:
    // The position is pulled into the new range.
    void SetRange32(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    int SetPos(int nPos); // returns the previous position; clamped to the range
    int GetPos() const;
    // The filled fraction shown: (pos - lower) / (upper - lower), exactly 1.0 at the upper
    // end; 0.0 for an empty range.
    double GetFraction() const;

private:
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
};
