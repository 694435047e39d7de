#pragma once

#include <QString>
#include <QStringView>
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

} // namespace cylidex
