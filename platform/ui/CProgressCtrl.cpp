/*
 * Keeps the range and position in fields and clamps the position into the range on every change.
 * Each change pushes the filled fraction to the native bar.
 */
#include "platform/ui/CProgressCtrl.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/NativeWindow.h"

void CProgressCtrl::SetRange32(int nLower, int nUpper)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
    // min and max let a reversed range still clamp: with range 100..0, position 150 becomes 100.
    m_nPos = std::clamp(m_nPos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    m_pNative->ShowFraction(GetFraction());
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const
{
    nLower = m_nLower;
    nUpper = m_nUpper;
}

int CProgressCtrl::SetPos(int nPos)
{
    int previous = m_nPos;
    m_nPos = std::clamp(nPos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
    m_pNative->ShowFraction(GetFraction());
    return previous;
}

int CProgressCtrl::GetPos() const
{
    return m_nPos;
}

double CProgressCtrl::GetFraction() const
{
    // In 64 bits: a full 32-bit range does not fit an int.
    int64_t span = static_cast<int64_t>(m_nUpper) - m_nLower;
    if (span == 0)
        return 0.0;
    // With lower -10, upper 10 and position 0, the fraction is 10 / 20 = 0.5.
    double fraction = static_cast<double>(static_cast<int64_t>(m_nPos) - m_nLower) / static_cast<double>(span);
    return std::clamp(fraction, 0.0, 1.0);
}
