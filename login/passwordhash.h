#pragma once

#include <QString>
#include <QVariant>

namespace cylidex {

// The one-way form of a password: an Argon2id string (random salt, parameters
// and hash together), always longer than 9 characters.
QString hashPassword(const QString &password);

// Whether an entry matches the stored value: an Argon2id string made from
// exactly that text, or a value of at most 9 characters equal to it (a password
// stored as typed by older software). A null stored value matches nothing.
bool passwordMatches(const QVariant &stored, const QString &entry);

} // namespace cylidex
