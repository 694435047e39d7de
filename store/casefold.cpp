/*
 * Turns text into its case-folded form from one sorted table, and answers the reverse question of
 * which code points fold to a given one. Forward, a binary search finds a code point's entry, and
 * a code point without one stays as it is. Backward, an index built once from the same table
 * serves first and last code points, while runs are found by scanning the entries.
 */
#include "store/casefold.h"

#include <QHash>
#include <algorithm>

namespace cylidex::casefold {

// Must stay sorted by `from`, or the binary search in find() can miss entries.
extern const Entry table[];
extern const std::size_t tableSize;

namespace {

QList<char32_t> foldingOf(const Entry &e)
{
    QList<char32_t> out;
    for (char32_t c : e.to)
        if (c != 0)
            out << c;
    return out;
}

const Entry *find(char32_t c)
{
    const Entry *end = table + tableSize;
    // Yields the first entry not below `c`, which may be a later code point or the end, hence the
    // check that follows.
    const Entry *e = std::lower_bound(table, end, c, [](const Entry &a, char32_t b) { return a.from < b; });
    return e != end && e->from == c ? e : nullptr;
}

// The code points by the first and the last code point of their folding.
struct Inverse
{
    QHash<char32_t, QList<char32_t>> byFirst, byLast;
};

const Inverse &inverse()
{
    // Built on the first call. Each entry needs at least one non-zero target, since first() and
    // last() require a non-empty list.
    static const Inverse inv = [] {
        Inverse i;
        for (const Entry &e : entries()) {
            const QList<char32_t> f = foldingOf(e);
            i.byFirst[f.first()] << e.from;
            i.byLast[f.last()] << e.from;
        }
        return i;
    }();
    return inv;
}

// `c` itself when it folds to itself, then the others.
QList<char32_t> withItself(char32_t c, const QList<char32_t> &others)
{
    QList<char32_t> out;
    if (!find(c))
        out << c;
    out << others;
    return out;
}

} // namespace

std::span<const Entry> entries()
{
    return {table, tableSize};
}

QList<char32_t> of(char32_t c)
{
    const Entry *e = find(c);
    return e ? foldingOf(*e) : QList<char32_t>{c};
}

QString fold(QStringView text)
{
    QString out;
    // Only a first guess: ß becomes ss, so the result can outgrow the text.
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (text[i].isSurrogate()) {
            out += text[i];
            continue;
        }
        const Entry *e = find(c);
        if (!e) {
            out += QString::fromUcs4(&c, 1);
            continue;
        }
        for (char32_t f : e->to)
            if (f != 0)
                out += QString::fromUcs4(&f, 1);
    }
    return out;
}

QList<char32_t> endingWith(char32_t c)
{
    return withItself(c, inverse().byLast.value(c));
}

QList<char32_t> beginningWith(char32_t c)
{
    return withItself(c, inverse().byFirst.value(c));
}

QList<char32_t> holding(const QList<char32_t> &run)
{
    QList<char32_t> out;
    // An empty run would otherwise match every entry.
    if (run.isEmpty())
        return out;
    for (const Entry &e : entries()) {
        const QList<char32_t> f = foldingOf(e);
        // A run of two is tried at 0 and 1 in a folding of three; a run longer than the folding is
        // never tried.
        for (qsizetype at = 0; at + run.size() <= f.size(); ++at)
            if (f.mid(at, run.size()) == run) {
                out << e.from;
                break;
            }
    }
    return out;
}

} // namespace cylidex::casefold
