// Fuzzes number text: plain decimal, at most 15 significant digits, reads back.
#include "store/values.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The value is made of the first eight bytes; shorter inputs are skipped and later bytes go
    // unread.
    if (size < sizeof(double))
        return 0;
    double v;
    std::memcpy(&v, data, sizeof v);
    const QString text = cylidex::numberText(v);
    // NaN and the infinities only have to get through numberText.
    if (!std::isfinite(v))
        return 0;
    if (text.contains(QLatin1Char('e')) || text.contains(QLatin1Char('E')) || text.contains(QLatin1Char(',')))
        std::abort();
    // Significant digits: from the first non-zero digit to the last one.
    QString digits;
    for (QChar c : text)
        if (c.isDigit())
            digits += c;
    // Zeros at either end do not count: "0.0012" gives the digits 00012, first 3 and last 4, so
    // two.
    const qsizetype first = digits.indexOf(QRegularExpression(QStringLiteral("[1-9]")));
    const qsizetype last = digits.lastIndexOf(QRegularExpression(QStringLiteral("[1-9]")));
    if (first >= 0 && last - first + 1 > 15)
        std::abort();
    if (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        std::abort();
    const auto back = cylidex::parseNumber(text);
    // Rounding to 15 digits moves a value by at most 5e-15 of itself, within the 1e-14 allowed.
    if (std::fabs(v) < 1e300 && std::fabs(v) > 1e-300) {
        if (!back || std::fabs(*back - v) > std::fabs(v) * 1e-14)
            std::abort();
    }
    return 0;
}
