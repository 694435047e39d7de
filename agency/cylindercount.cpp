/*
 * Turns a typed or stored cylinder count into a 32-bit whole number of at least 1, or into
 * nothing.
 */
#include "agency/cylindercount.h"

#include "store/values.h"

#include <cmath>
#include <limits>

namespace cylidex {

std::optional<qint32> cylinderCount(QStringView text)
{
    // The same strict reading the store applies to a text given for a number column.
    const std::optional<double> value = parseNumber(text);
    // The range is tested before the cast, since converting a double beyond qint32 is undefined;
    // 2147483647 itself still passes.
    if (!value || *value != std::floor(*value) || *value < 1
        || *value > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(*value);
}

std::optional<qint32> storedCylinderCount(const QVariant &noc)
{
    if (!noc.isValid() || noc.isNull())
        return std::nullopt;
    // A count stored as text is held to the same reading as a typed one.
    if (!isNumberValue(noc))
        return cylinderCount(noc.toString());
    const double value = noc.toDouble();
    if (!std::isfinite(value) || value != std::floor(value) || value < 1 || value > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(value);
}

QString storedCylinderCountMessage()
{
    return QStringLiteral("the booking's cylinder count is not valid");
}

QString cylinderCountMessage()
{
    return QStringLiteral("Enter the number of cylinders as a whole number of at least 1");
}

} // namespace cylidex
