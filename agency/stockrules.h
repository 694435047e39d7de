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

// The count of a stock column after cylinders received from the plant come
// in, or none when the column (a 32-bit count) cannot hold the sum.
std::optional<qint64> stockAfterReceipt(const QVariant &inStock, qint64 cylinders);

// The cylinders a box of Stock Received holds: an empty box is 0, plain
// digits their number (a number past the 32-bit range as the first past it,
// which no stock count can take); none for anything else (a paste of other
// text).
std::optional<qint64> receivedCount(const QString &text);

} // namespace cylidex
