#include "store/consumersearch.h"

#include "store/casefold.h"
#include "store/searchindex.h"
#include "store/storeerror.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <limits>

namespace cylidex {

namespace {

// One word of the text, with what it may match.
struct Word
{
    QString text;
    QString folded;            // case folded, as the index holds the texts
    qsizetype length = 0;      // of the folded word, in characters (code points)
    std::optional<qint32> number; // the word read as a whole consumer number
    bool mayBeKey = true;         // some row's pin or number is the word
};

Word classify(const QString &text)
{
    Word w;
    w.text = text;
    w.folded = casefold::fold(text);
    w.length = w.folded.toUcs4().size();
    bool digits = !text.isEmpty();
    for (QChar ch : text)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            digits = false;
    if (digits) {
        QString n = text;
        while (n.size() > 1 && n.startsWith(QLatin1Char('0')))
            n.remove(0, 1);
        bool ok = false;
        const qlonglong v = n.size() <= 10 ? n.toLongLong(&ok) : 0;
        if (ok && v <= std::numeric_limits<qint32>::max())
            w.number = qint32(v);
    }
    return w;
}

// A LIKE pattern that finds the word anywhere, its own % _ and \ taken literally.
QString containsPattern(const QString &word)
{
    QString p;
    p.reserve(word.size() + 2);
    p += QLatin1Char('%');
    for (QChar ch : word) {
        if (ch == QLatin1Char('%') || ch == QLatin1Char('_') || ch == QLatin1Char('\\'))
            p += QLatin1Char('\\');
        p += ch;
    }
    p += QLatin1Char('%');
    return p;
}

// The code points of a class of characters as SQLite's GLOB takes them: one
// alone (its own * ? [ taken literally), or several between brackets.
QString globClass(const QList<char32_t> &chars)
{
    if (chars.size() == 1) {
        const char32_t c = chars.first();
        if (c == U'*' || c == U'?' || c == U'[')
            return QLatin1Char('[') + QString::fromUcs4(&c, 1) + QLatin1Char(']');
        return QString::fromUcs4(&c, 1);
    }
    // ] first, - last and ^ not first, so that each stands for itself.
    QList<char32_t> ordered;
    for (char32_t c : chars)
        if (c == U']')
            ordered.prepend(c);
        else if (c != U'-' && c != U'^')
            ordered << c;
    for (char32_t c : chars)
        if (c == U'^' || c == U'-')
            ordered << c;
    if (ordered.first() == U'^')
        ordered.move(0, ordered.size() - 1);
    return QLatin1Char('[') + QString::fromUcs4(ordered.constData(), ordered.size()) + QLatin1Char(']');
}

// The same class as PostgreSQL's regular expressions take it, every code point
// written as an escape.
QString regexClass(const QList<char32_t> &chars)
{
    QString out;
    for (char32_t c : chars)
        out += c <= 0xFFFF ? QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'))
                           : QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
    return chars.size() == 1 ? out : QLatin1Char('[') + out + QLatin1Char(']');
}

// What finds a folded word of two characters in a text that is not folded: a
// character whose folding ends with the first followed by one whose folding
// begins with the second, or one character whose folding holds both ("ss" is
// in the folding of ß). Each is a list of classes of characters in a row.
QList<QList<QList<char32_t>>> twoCharacterRuns(const QString &folded)
{
    const QList<uint> ucs4 = folded.toUcs4();
    const QList<char32_t> word(ucs4.begin(), ucs4.end());
    QList<QList<QList<char32_t>>> runs{{casefold::endingWith(word[0]), casefold::beginningWith(word[1])}};
    const QList<char32_t> within = casefold::holding(word);
    if (!within.isEmpty())
        runs << QList<QList<char32_t>>{within};
    return runs;
}

// An FTS5 phrase of the text: between double quotes, its own doubled.
QString phrase(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// The full-text terms of a word as a whole pin or number.
QStringList keysetTerms(const QString &word, std::optional<qint32> number)
{
    QStringList terms{QStringLiteral("\"keyset\" : ") + phrase(searchindex::pinOpen + word + searchindex::pinClose)};
    if (number)
        terms << QStringLiteral("\"keyset\" : ") + phrase(searchindex::numberOpen + QString::number(*number) + searchindex::numberClose);
    return terms;
}

QString placeholders(qsizetype n)
{
    QStringList p;
    for (qsizetype i = 0; i < n; ++i)
        p << QStringLiteral("?");
    return p.join(QStringLiteral(", "));
}

} // namespace

ConsumerSearch::ConsumerSearch(QSqlDatabase database, Backend backend)
    : m_db(std::move(database)), m_backend(backend)
{
}

ConsumerSearch::~ConsumerSearch()
{
    // The statements go before the connection they belong to.
    m_statements.clear();
}

QStringList ConsumerSearch::words(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s\\p{Cc}]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

QSqlQuery &ConsumerSearch::prepared(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        // The statement's shape depends only on how many words of which kind
        // there are; a text of unusual shapes must not keep statements without end.
        if (m_statements.size() >= 64)
            m_statements.clear();
        auto q = std::make_shared<QSqlQuery>(m_db);
        q->setForwardOnly(true);
        if (!q->prepare(sql)) {
            const QString text = q->lastError().text().trimmed();
            throw StoreError(text.isEmpty() ? QStringLiteral("Unknown error of the data source") : text);
        }
        it = m_statements.insert(sql, q);
    }
    return *it.value();
}

QStringList ConsumerSearch::sessionSettings(Backend backend)
{
    if (backend == Backend::PostgreSQL)
        return {QStringLiteral("SET default_transaction_read_only = on"), QStringLiteral("SET plan_cache_mode = force_custom_plan"),
                QStringLiteral("SET max_parallel_workers_per_gather = 0")};
    return {QStringLiteral("PRAGMA query_only = 1")};
}

Backend ConsumerSearch::openConnection(const QString &name, const QString &dataSource)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    db.setDatabaseName(dataSource);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3"));
    if (!db.open(QString(), QString()))
        throw StoreError(db.lastError().text().trimmed());
    Backend backend = Backend::SQLite;
    {
        QSqlQuery probe(db);
        if (db.driver()->dbmsType() == QSqlDriver::PostgreSQL
            || (db.driver()->dbmsType() != QSqlDriver::SQLite && !probe.exec(QStringLiteral("SELECT sqlite_version()"))))
            backend = Backend::PostgreSQL;
    }
    for (const QString &sql : sessionSettings(backend)) {
        QSqlQuery s(db);
        if (!s.exec(sql))
            throw StoreError(s.lastError().text().trimmed());
    }
    return backend;
}

QVariant ConsumerSearch::value(const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = prepared(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    execute(q);
    const QVariant v = q.next() ? q.value(0) : QVariant();
    while (q.next()) {
    }
    q.finish();
    return v;
}

void ConsumerSearch::execute(QSqlQuery &q)
{
    if (!q.exec()) {
        const QString error = q.lastError().text().trimmed();
        throw StoreError(error.isEmpty() ? QStringLiteral("Unknown error of the data source") : error);
    }
}

bool ConsumerSearch::indexPresent()
{
    // On PostgreSQL the folding function too: the search asks by it.
    return value(m_backend == Backend::PostgreSQL
                     ? QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ? AND EXISTS "
                                      "(SELECT 1 FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
                                      "WHERE n.nspname = 'dbo' AND p.proname = 'search_fold')")
                     : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                 {QStringLiteral("consumer_search")})
        .isValid();
}

bool ConsumerSearch::isKey(const QString &word, std::optional<qint32> number)
{
    return value(QStringLiteral("SELECT 1 FROM \"consumer\" AS c WHERE c.\"pin\" = ? OR c.\"con_no\" = ? LIMIT 1"),
                 {word, number ? QVariant(int(*number)) : QVariant(QMetaType(QMetaType::Int))}) // null: equal to nothing
        .isValid();
}

ConsumerSearch::Plan ConsumerSearch::build(const QStringList &texts)
{
    const bool pg = m_backend == Backend::PostgreSQL;
    QList<Word> words;
    QList<qint32> numbers;
    for (const QString &t : texts) {
        words << classify(t);
        // PostgreSQL: a word of three or more characters that is no row's pin
        // or number is looked for as a part only, so that the trigram index
        // finds the rows matching all such words in one scan (it does not
        // combine scans of alternatives). SQLite's full-text index finds the
        // alternatives in the same step.
        if (pg && words.last().length >= 3)
            words.last().mayBeKey = isKey(t, words.last().number);
        if (words.last().number && words.last().mayBeKey && !numbers.contains(*words.last().number))
            numbers << *words.last().number;
    }

    // What the list shows of a row; long texts are cut for the list only.
    QStringList cols{QStringLiteral("c.\"row_id\""), QStringLiteral("c.\"con_no\"")};
    for (const char *name : {"fname", "lname", "aline1", "pin", "phone", "ctype", "cstat", "lastbook"}) {
        const QString cut = QStringLiteral("substr(c.\"%1\", 1, 200)").arg(QLatin1String(name));
        cols << (pg ? cut : QStringLiteral("CAST(%1 AS TEXT)").arg(cut));
    }
    const QString columns = cols.join(QStringLiteral(", "));
    const QString body = searchindex::foldedBodyExpression(m_backend, QStringLiteral("c."));

    // Conditions in SQL text, each with the values it binds, in order.
    QStringList conditions;
    QVariantList conditionValues;
    QStringList matchTerms; // SQLite: the words the full-text index finds
    for (const Word &w : std::as_const(words)) {
        if (!pg && w.length != 2) {
            QStringList alt;
            if (w.length >= 3)
                alt << QStringLiteral("\"body\" : ") + phrase(w.folded); // the index folds it again, as it folds the texts
            alt << keysetTerms(w.text, w.number);
            matchTerms << QLatin1Char('(') + alt.join(QStringLiteral(" OR ")) + QLatin1Char(')');
            continue;
        }
        QStringList alt;
        if (pg && w.length >= 3) {
            // The indexed expression, so that the trigram index serves it.
            alt << body + QStringLiteral(" LIKE ? ESCAPE '\\'");
            conditionValues << containsPattern(w.folded);
        } else if (w.length == 2) {
            // Two characters are too short for a trigram index (PostgreSQL
            // would read the whole index for them): each column is tested on
            // its own, three times quicker than the joined text, by patterns
            // of the characters that fold to the word's, which find it in the
            // texts as they are stored (GLOB on SQLite, a regular expression on
            // PostgreSQL, both taking case exactly).
            const QList<QList<QList<char32_t>>> runs = twoCharacterRuns(w.folded);
            QStringList patterns;
            QStringList alternatives;
            for (const QList<QList<char32_t>> &run : runs) {
                QString glob = QStringLiteral("*"), regex;
                for (const QList<char32_t> &chars : run) {
                    glob += globClass(chars);
                    regex += regexClass(chars);
                }
                patterns << glob + QLatin1Char('*');
                alternatives << regex;
            }
            // SQLite: a word of ASCII alone is found in a text of ASCII alone
            // by LIKE exactly (it folds ASCII letters only), which is quicker;
            // only a text beyond ASCII needs the patterns.
            const bool ascii = std::all_of(w.folded.begin(), w.folded.end(), [](QChar ch) { return ch.unicode() < 0x80; });
            // When no character beyond ASCII folds to the word's characters
            // ("qx"), LIKE finds it exactly in any text.
            const bool likeAlone = ascii && runs.size() == 1 && std::all_of(runs[0].begin(), runs[0].end(), [](const QList<char32_t> &chars) {
                return std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c < 0x80; });
            });
            for (const char *name : {"fname", "lname", "aline1", "aline2", "phone"}) {
                const QString col = QStringLiteral("c.\"%1\"").arg(QLatin1String(name));
                if (pg) {
                    alt << col + QStringLiteral(" ~ ?");
                    conditionValues << alternatives.join(QLatin1Char('|'));
                    continue;
                }
                if (likeAlone) {
                    alt << col + QStringLiteral(" LIKE ? ESCAPE '\\'");
                    conditionValues << containsPattern(w.folded);
                    continue;
                }
                QStringList globs;
                for (const QString &glob : std::as_const(patterns)) {
                    globs << col + QStringLiteral(" GLOB ?");
                    conditionValues << glob;
                }
                if (!ascii) {
                    alt << globs;
                    continue;
                }
                conditionValues.insert(conditionValues.size() - patterns.size(), containsPattern(w.folded));
                alt << QStringLiteral("%1 LIKE ? ESCAPE '\\' OR (length(CAST(%1 AS BLOB)) <> length(%1) AND (%2))")
                           .arg(col, globs.join(QStringLiteral(" OR ")));
            }
        }
        if (w.mayBeKey) {
            alt << QStringLiteral("c.\"pin\" = ?");
            conditionValues << w.text;
            if (w.number) {
                alt << QStringLiteral("c.\"con_no\" = ?");
                conditionValues << QVariant(int(*w.number));
            }
        }
        conditions << QLatin1Char('(') + alt.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    const QString match = matchTerms.join(QStringLiteral(" AND "));
    const QString limit = QString::number(maxRows + 1);

    Plan plan;
    // The rows whose number is one of the words, first.
    if (!numbers.isEmpty()) {
        QStringList where{QStringLiteral("c.\"con_no\" IN (%1)").arg(placeholders(numbers.size()))};
        for (qint32 n : std::as_const(numbers))
            plan.exact.values << QVariant(int(n));
        if (!match.isEmpty()) {
            where << QStringLiteral("EXISTS (SELECT 1 FROM \"consumer_search\" WHERE \"consumer_search\" MATCH ? "
                                    "AND \"consumer_search\".rowid = c.\"row_id\")");
            plan.exact.values << match;
        }
        where << conditions;
        plan.exact.values << conditionValues;
        plan.exact.sql = QStringLiteral("SELECT 0 AS k, %1 FROM \"consumer\" AS c WHERE %2 ORDER BY c.\"row_id\" LIMIT %3")
                             .arg(columns, where.join(QStringLiteral(" AND ")), limit);
    }
    // Then every match in natural order.
    if (!match.isEmpty()) {
        // SQLite: the full-text index gives its rows in row order and the
        // statement stops at the limit.
        QStringList where{QStringLiteral("\"consumer_search\" MATCH ?")};
        plan.all.values << match;
        where << conditions;
        plan.all.values << conditionValues;
        plan.all.sql = QStringLiteral("SELECT 1 AS k, %1 FROM \"consumer_search\" CROSS JOIN \"consumer\" AS c "
                                      "ON c.\"row_id\" = \"consumer_search\".rowid WHERE %2 ORDER BY \"consumer_search\".rowid LIMIT %3")
                           .arg(columns, where.join(QStringLiteral(" AND ")), limit);
    } else {
        // Ranges of rows, each a statement: c.row_id > ? AND c.row_id <= ?.
        plan.ranged = true;
        plan.all.values << conditionValues;
        plan.all.sql = QStringLiteral("SELECT 1 AS k, %1 FROM \"consumer\" AS c WHERE c.\"row_id\" > ? AND c.\"row_id\" <= ? AND %2 "
                                      "ORDER BY c.\"row_id\" LIMIT %3")
                           .arg(columns, conditions.join(QStringLiteral(" AND ")), limit);
        // PostgreSQL with a word the trigram index can find: the first rows
        // are walked in row order, testing each (quick when the words are
        // common); when they do not fill the list, the rest is read through
        // the index block of rows by block (quick when the words are rare, and
        // a common one stops at the first blocks instead of reading every
        // match of the table). The planner cannot tell these cases apart, as
        // it does not know what testing a row costs; ordering by an
        // expression keeps it from walking the rest.
        if (pg && std::any_of(words.begin(), words.end(), [](const Word &w) { return w.length >= 3; })) {
            plan.rest.values << conditionValues;
            plan.rest.sql = QStringLiteral("SELECT 1 AS k, %1 FROM \"consumer\" AS c WHERE c.\"row_id\" > ? AND %2 = ANY (CAST(? AS bigint[])) "
                                           "AND %3 ORDER BY c.\"row_id\" + 0 LIMIT %4")
                                .arg(columns, searchindex::bucketExpression(QStringLiteral("c.")),
                                     conditions.join(QStringLiteral(" AND ")), limit);
            plan.tail.values << conditionValues;
            plan.tail.sql = QStringLiteral("SELECT 1 AS k, %1 FROM \"consumer\" AS c WHERE c.\"row_id\" > ? AND %2 "
                                           "ORDER BY c.\"row_id\" + 0 LIMIT %3")
                                .arg(columns, conditions.join(QStringLiteral(" AND ")), limit);
        }
    }
    return plan;
}

void ConsumerSearch::read(const Statement &st, const QVariantList &before, QList<FoundConsumer> &exact,
                          QList<FoundConsumer> &rest)
{
    QSqlQuery &q = prepared(st.sql);
    int i = 0;
    for (const QVariant &v : before)
        q.bindValue(i++, v);
    for (const QVariant &v : st.values)
        q.bindValue(i++, v);
    execute(q);
    while (q.next()) {
        FoundConsumer f;
        f.rowId = q.value(1).toLongLong();
        f.conNo = q.value(2);
        f.fname = q.value(3).toString();
        f.lname = q.value(4).toString();
        f.aline1 = q.value(5).toString();
        f.pin = q.value(6).toString();
        f.phone = q.value(7).toString();
        f.ctype = q.value(8).toString();
        f.cstat = q.value(9).toString();
        f.lastbook = q.value(10).toString();
        (q.value(0).toInt() == 0 ? exact : rest) << f;
    }
    q.finish();
}

qlonglong ConsumerSearch::lastRow()
{
    return value(QStringLiteral("SELECT MAX(\"row_id\") FROM \"consumer\" WHERE \"row_id\" > ?"), {QVariant(qlonglong(0))}).toLongLong();
}

ConsumerSearchResult ConsumerSearch::run(const QString &text, const std::function<bool()> &abandon)
{
    ConsumerSearchResult result;
    const QStringList texts = words(text);
    if (texts.isEmpty())
        return result;
    const Plan plan = build(texts);
    QList<FoundConsumer> exact;
    QList<FoundConsumer> rest;
    if (!plan.ranged) {
        // One statement: the exact matches and all matches, in that order.
        Statement st = plan.all;
        if (!plan.exact.sql.isEmpty()) {
            st.sql = QStringLiteral("SELECT * FROM (%1) AS q1 UNION ALL SELECT * FROM (%2) AS q2 ORDER BY 1, 2")
                         .arg(plan.exact.sql, plan.all.sql);
            st.values = plan.exact.values + plan.all.values;
        }
        read(st, {}, exact, rest);
    } else if (!plan.rest.sql.isEmpty()) {
        if (!plan.exact.sql.isEmpty())
            read(plan.exact, {}, exact, rest);
        constexpr qlonglong walked = 1024;
        read(plan.all, {QVariant(qlonglong(0)), QVariant(walked)}, exact, rest);
        // Then the first block of rows after the walked ones, through the
        // index. If that does not fill the list either, the matches found so
        // far tell how many more blocks would: a few are read block by block
        // (each block is a scan of the index of its own); when more would be
        // needed the words are rare, and the rest of the table is read in one
        // scan, which then visits few rows.
        const qlonglong maxRow = rest.size() <= maxRows ? lastRow() : 0;
        const qlonglong lastBucket = maxRow / searchindex::bucketRows;
        qlonglong from = walked / searchindex::bucketRows; // the next block to read
        const auto readBlocks = [&](qlonglong count) {
            QStringList buckets;
            for (qlonglong b = from; b < from + count && b <= lastBucket; ++b)
                buckets << QString::number(b);
            from += count;
            read(plan.rest, {QVariant(walked), QVariant(QLatin1Char('{') + buckets.join(QLatin1Char(',')) + QLatin1Char('}'))},
                 exact, rest);
        };
        for (int step = 0; maxRow > walked && from <= lastBucket && rest.size() <= maxRows; ++step) {
            if (abandon && abandon()) {
                result.abandoned = true;
                return result;
            }
            if (step == 0) {
                readBlocks(1);
                continue;
            }
            constexpr qlonglong mostBlocks = 4;
            const qlonglong rowsRead = std::min(maxRow, from * searchindex::bucketRows);
            const qlonglong missing = maxRows + 1 - rest.size();
            // Half as many again as the matches so far say, for words that
            // come unevenly.
            const qlonglong blocks = rest.isEmpty() ? mostBlocks + 1
                                                    : (missing * rowsRead * 3 / 2 / rest.size() + searchindex::bucketRows - 1)
                                                          / searchindex::bucketRows;
            if (step == 1 && blocks <= mostBlocks) {
                readBlocks(blocks);
                continue;
            }
            read(plan.tail, {QVariant(std::max(walked, from * searchindex::bucketRows - 1))}, exact, rest);
            break;
        }
    } else {
        // Words no index can find: every row is tested, range by range, so
        // that a newer search need not wait for the whole table.
        if (!plan.exact.sql.isEmpty())
            read(plan.exact, {}, exact, rest);
        const qlonglong maxRow = lastRow();
        // The first range is small: common letters fill the list from it.
        // Each next one is sized from how long the last took, so that a
        // newer search or the form's closing waits for about rangeMs at most.
        constexpr double rangeMs = 20;
        qlonglong from = 0;
        qlonglong range = 4096;
        while (from < maxRow && rest.size() <= maxRows) {
            if (abandon && abandon()) {
                result.abandoned = true;
                return result;
            }
            QElapsedTimer took;
            took.start();
            read(plan.all, {QVariant(from), QVariant(from + range)}, exact, rest);
            const double ms = std::max(took.nsecsElapsed() / 1e6, 0.001);
            from += range;
            range = std::clamp(qlonglong(double(range) * rangeMs / ms), std::max(range / 8, qlonglong(1024)), range * 4);
        }
    }
    // Every exact match is also among all matches: the count of those tells
    // whether more match than are listed.
    result.more = rest.size() > maxRows;
    result.rows = exact;
    for (const FoundConsumer &f : std::as_const(rest)) {
        if (result.rows.size() >= maxRows)
            break;
        bool listed = false;
        for (const FoundConsumer &e : std::as_const(exact))
            listed = listed || e.rowId == f.rowId;
        if (!listed)
            result.rows << f;
    }
    return result;
}

} // namespace cylidex
