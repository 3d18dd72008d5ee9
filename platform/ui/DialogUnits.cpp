/*
 * Converts dialog units to pixels for one font: the alphabet's measured width gives the average
 * character width, and every conversion goes through one rounding helper, horizontally by that
 * width over 4 and vertically by the height over 8.
 */
#include "platform/ui/DialogUnits.h"

#include <cstdint>

namespace {

// value * numerator / denominator, rounded half away from zero, without overflow.
int ScaleRounded(int value, int numerator, int denominator)
{
    int64_t product = static_cast<int64_t>(value) * numerator;
    int64_t magnitude = (product < 0 ? -product : product);
    // The magnitude is rounded so that negative values mirror positive ones: 5 units at width 7 is
    // 35 / 4 = 8.75, giving (35 + 2) / 4 = 9, and -5 gives -9.
    int64_t rounded = (magnitude + denominator / 2) / denominator;
    return static_cast<int>(product < 0 ? -rounded : rounded);
}

} // namespace

int DialogUnits::AverageCharWidth(int alphabetWidth)
{
    return ScaleRounded(alphabetWidth, 1, 52);
}

DialogUnits::DialogUnits(int avgCharWidth, int charHeight)
    : m_avgCharWidth(avgCharWidth < 1 ? 1 : avgCharWidth), m_charHeight(charHeight < 1 ? 1 : charHeight)
{
}

int DialogUnits::ToPixelsX(int units) const
{
    return ScaleRounded(units, m_avgCharWidth, 4);
}

int DialogUnits::ToPixelsY(int units) const
{
    return ScaleRounded(units, m_charHeight, 8);
}
