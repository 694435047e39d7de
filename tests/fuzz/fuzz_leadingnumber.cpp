// Fuzzes the leading-number value and the rounding into a hand-off variable.
#include "store/values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const double v = cylidex::leadingNumber(text);
    if (std::isnan(v))
        std::abort();
    // A text that is wholly a number reads the same both ways.
    // (Only texts without white space of any kind: the strict reading trims it all.)
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); })) {
        if (const auto strict = cylidex::parseNumber(text); strict && *strict != v)
            std::abort();
    }
    if (const auto r = cylidex::roundToInt32(v)) {
        if (std::fabs(double(*r) - v) > 0.5)
            std::abort();
    } else if (std::isfinite(v) && v > -2147483648.5 && v < 2147483647.5) {
        std::abort();
    }
    return 0;
}
