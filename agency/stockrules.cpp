#include "agency/stockrules.h"

#include "store/values.h"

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

} // namespace cylidex
