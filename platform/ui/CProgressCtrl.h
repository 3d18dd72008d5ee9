#pragma once
#include "platform/ui/CWnd.h"

// A progress bar of a dialog with a 32-bit range; the bar is full when the position
// reaches the upper end of the range.
class CProgressCtrl : public CWnd
{
public:
    void SetRange32(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    int SetPos(int nPos); // returns the previous position; clamped to the range
    int GetPos() const;
    // The filled fraction shown, 0.0 to 1.0.
    double GetFraction() const;

private:
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
};
