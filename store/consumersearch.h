#pragma once

#include "store/connection.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QSqlQuery;

namespace cylidex {

// One consumer as the search lists it.
struct FoundConsumer
{
    qint64 rowId = 0;
    QVariant conNo; // as stored: a whole number, or null
    QString fname, lname, aline1, pin, phone, ctype, cstat, lastbook;
};

struct ConsumerSearchResult
{
    QList<FoundConsumer> rows; // at most ConsumerSearch::maxRows
    bool more = false;         // more rows match than are listed
    bool abandoned = false;    // stopped for a newer search: nothing to show
};

// Finds consumers by what the user types, on a connection it is given (the
// caller's own, used only from the thread that made it). Every word of the
// text must match, each in any field: a part of at least two characters of
// the first or last name, either address line or the phone; the whole pin
// code; or the whole consumer number. Case is ignored by one folding on both
// databases (casefold.h: full Unicode case folding, the dotted and dotless i
// one letter with i), also in a word of two characters that the index cannot
// serve. Rows come with an exact number match first, then in natural order. It reads only, and every
// typed value is bound, never put into the SQL text.
class ConsumerSearch
{
public:
    static constexpr int maxRows = 100;

    ConsumerSearch(QSqlDatabase database, Backend backend);
    ~ConsumerSearch();
    ConsumerSearch(const ConsumerSearch &) = delete;
    ConsumerSearch &operator=(const ConsumerSearch &) = delete;

    // The words of a text: split at blanks and control characters. Empty text
    // gives none, and no word matches nothing.
    static QStringList words(const QString &text);

    // The settings a connection of the search runs once, before its first
    // search: it only reads (the database itself refuses a write on it), and
    // on PostgreSQL every search is planned for its own values (a generic
    // plan cannot know how common a typed part is) by one process.
    static QStringList sessionSettings(Backend backend);

    // Opens a connection of the search's own under `name` (for the thread
    // that calls it) on the data source, learns its backend and runs the
    // session settings; with `indexPresent`, also says whether the index the
    // search reads is there (on PostgreSQL in the settings' own statement).
    // Throws StoreError with the driver's text; the connection is then left
    // for the caller to remove.
    static Backend openConnection(const QString &name, const QString &dataSource, bool *indexPresent = nullptr);

    // Whether the index the search reads is there.
    bool indexPresent();

    // Runs one search; throws StoreError with the driver's text on failure.
    // No words give an empty result without a statement. A search that reads
    // the table in ranges asks `abandon` between them and stops when it says so.
    ConsumerSearchResult run(const QString &text, const std::function<bool()> &abandon = {});

private:
    struct Statement
    {
        QString sql;
        QVariantList values;
    };
    struct Plan
    {
        Statement exact; // the rows whose number is a word (empty: no word is a number)
        Statement all;   // every match, in natural order
        bool ranged = false; // `all` reads a range of row identities, bound first
        // PostgreSQL with a word the trigram index can find (see build()):
        bool indexed = false;
        bool byParts = false; // every word can be a part of the texts
        Statement first; // the exact rows, the first rows, the rows of each word as a pin code, the first block, the last row
        Statement rest;  // the rows matching as parts after a row identity in some blocks of rows, both bound first
        Statement tail;  // every row matching as parts after a row identity, bound first
    };
    Plan build(const QStringList &words);
    // Reads an indexed search's statements into `exact` and `rest` (every
    // match in natural order, up to one more than the list shows); false
    // when `abandon` stopped it.
    bool runIndexed(const Plan &plan, const std::function<bool()> &abandon, QList<FoundConsumer> &exact, QList<FoundConsumer> &rest);
    qlonglong lastRow();
    // The first column of the first row of a statement, or an invalid QVariant.
    QVariant value(const QString &sql, const QVariantList &values);
    static void execute(QSqlQuery &q);
    void read(const Statement &st, const QVariantList &before, QList<FoundConsumer> &exact, QList<FoundConsumer> &rest);
    // The rows of a statement with the number of the piece each came from
    // (its first column).
    QList<std::pair<int, FoundConsumer>> readParts(const Statement &st, const QVariantList &before);
    QSqlQuery &prepared(const QString &sql);

    QSqlDatabase m_db;
    Backend m_backend;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
};

} // namespace cylidex
