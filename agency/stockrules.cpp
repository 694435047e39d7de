#include "agency/stockrules.h"

#include "store/values.h"

#include <algorithm>
#include <limits>

namespace cylidex {

std::optional<qint64> stockAfterDelivery(const QVariant &inStock, qint64 cylinders)
{
    const double held = numberOf(inStock);
    if (cylinders < 1 || held < double(cylinders))
        return std::nullopt;
    return qint64(held) - cylinders;
}

std::optional<qint64> stockAfterReturn(const QVariant &inStock, qint64 cylinders)
{
    const qint64 back = qint64(numberOf(inStock)) + cylinders;
    if (back > std::numeric_limits<qint32>::max() || back < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return back;
}

std::optional<qint64> stockAfterReceipt(const QVariant &inStock, qint64 cylinders)
{
    return stockAfterReturn(inStock, cylinders);
}

std::optional<qint64> receivedCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    qint64 n = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Past any count a stock column holds, the number no longer matters:
        // the receipt is refused for its size, not for its text.
        if (n <= std::numeric_limits<qint32>::max())
            n = n * 10 + (c.unicode() - '0');
    }
    return std::min<qint64>(n, qint64(std::numeric_limits<qint32>::max()) + 1);
}

} // namespace cylidex
