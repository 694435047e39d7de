#pragma once

#include <QVariant>
#include <QtGlobal>
#include <optional>

namespace cylidex {

// The count of a stock column after a delivery's cylinders leave it, or none
// when the stock holds fewer. An empty or unreadable count holds none. A
// delivery takes at least one cylinder: fewer gives none (it would add stock).
std::optional<qint64> stockAfterDelivery(const QVariant &inStock, qint64 cylinders);

// The count of a stock column after a deleted delivery's cylinders come back,
// or none when the column (a 32-bit count) cannot hold the sum.
std::optional<qint64> stockAfterReturn(const QVariant &inStock, qint64 cylinders);

} // namespace cylidex
