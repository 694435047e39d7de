#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <span>

namespace cylidex::casefold {

// The case folding every search goes by, the same on both databases: Unicode's
// full case folding (CaseFolding.txt of Unicode 15.0, statuses C and F), so
// that "ΚΟΣ" finds "νίκος" (a final sigma folds to σ) and "STRASSE" finds
// "Straße" (ß folds to ss). The dotted and dotless i are one letter with i:
// I, İ (U+0130) and ı (U+0131) all fold to i, so that "istanbul" finds
// "İstanbul" and "ISTANBUL" finds "ıstanbul" alike (Unicode's own full folding
// would give İ an i with a combining dot and leave ı alone).

// A code point whose folding is not itself, and its folding: one to three
// code points, zeros after the last.
struct Entry
{
    char32_t from;
    char32_t to[3];
};

// Every code point whose folding is not itself, in code point order.
std::span<const Entry> entries();

// The folding of one code point (the code point itself when it has none).
QList<char32_t> of(char32_t c);

// The folding of a text, code point by code point; half of a surrogate pair
// on its own stays as it is.
QString fold(QStringView text);

// The code points whose folding ends with `c`, begins with `c`, or holds
// `run` (two or more code points in a row) within it. A folded code point is
// among the first two itself.
QList<char32_t> endingWith(char32_t c);
QList<char32_t> beginningWith(char32_t c);
QList<char32_t> holding(const QList<char32_t> &run);

} // namespace cylidex::casefold
