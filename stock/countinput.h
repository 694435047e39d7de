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

// Whether a box holds a price: a decimal number greater than 0 in plain digits
// with at most two decimal places (350, 333.33, 333.5). Rates are money; a
// zero, a sign, a third decimal or anything else is not accepted.
inline bool isPriceText(const QString &text)
{
    qsizetype i = 0;
    bool nonZero = false;
    const auto digits = [&](qsizetype maxCount) {
        qsizetype n = 0;
        while (i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9') && n < maxCount) {
            nonZero = nonZero || text[i] != QLatin1Char('0');
            ++i;
            ++n;
        }
        return n;
    };
    if (digits(text.size()) == 0)
        return false;
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        if (digits(2) == 0)
            return false;
    }
    return i == text.size() && nonZero;
}

} // namespace cylidex
