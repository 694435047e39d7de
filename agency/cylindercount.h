#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <QtGlobal>
#include <optional>

namespace cylidex {

// The number of cylinders typed in a booking's combo box, when it is a whole
// number of at least 1 that the noc column can hold; empty for anything else
// ("", "abc", "0", "-2", "2.5"), which would otherwise be stored as a wrong
// booking or be refused by the database.
std::optional<qint32> cylinderCount(QStringView text);

// The refusal shown for a count that cylinderCount() does not accept.
QString cylinderCountMessage();

// The number of cylinders a stored booking holds, when a delivery can take
// it: a whole number of at least 1 in the 32-bit range. Empty for a row the
// program did not make that holds 0, a negative count, a fraction, a word or
// nothing, which would move the stock the wrong way and charge below nothing.
std::optional<qint32> storedCylinderCount(const QVariant &noc);

// The refusal shown when a booking's stored count is not one a delivery can take.
QString storedCylinderCountMessage();

} // namespace cylidex
