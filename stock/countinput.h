#pragma once

#include <QString>

namespace cylidex {

// Whether a box holds a whole number of at least 0 written in plain digits,
// as the stock counts and the rates must be. Blanks, signs, decimal points and
// anything else a paste may bring are not accepted, nor is an empty box.
inline bool isWholeCount(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace cylidex
