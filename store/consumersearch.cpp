#include "store/consumersearch.h"

#include "store/casefold.h"
#include "store/searchindex.h"
#include "store/storeerror.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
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

// The pieces of an indexed search's first statement, by the number in its
// first column; the pin codes take pinPart and up, one for each word.
constexpr int exactPart = 0, walkPart = 1, blockPart = 2, lastRowPart = 3, pinPart = 10;
// The first rows walked in row order, each tested.
constexpr qlonglong walkedRows = 1024;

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
    // PostgreSQL: all in one statement, one round trip to the server; no
    // compiling to machine code either, which costs more than a search reads.
    if (backend == Backend::PostgreSQL)
        return {QStringLiteral("SELECT set_config('default_transaction_read_only', 'on', false), "
                               "set_config('plan_cache_mode', 'force_custom_plan', false), "
                               "set_config('max_parallel_workers_per_gather', '0', false), set_config('jit', 'off', false)")};
    return {QStringLiteral("PRAGMA query_only = 1")};
}

namespace {
// Whether the search index is there: the FTS table on SQLite, the trigram
// index on PostgreSQL with the folding function the search asks by.
QString indexPresentSql(Backend backend)
{
    return backend == Backend::PostgreSQL
               ? QStringLiteral("EXISTS (SELECT 1 FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = 'consumer_search') AND EXISTS "
                                "(SELECT 1 FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
                                "WHERE n.nspname = 'dbo' AND p.proname = 'search_fold')")
               : QStringLiteral("EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'consumer_search')");
}
} // namespace

Backend ConsumerSearch::openConnection(const QString &name, const QString &dataSource, bool *indexPresent)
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
    QStringList statements = sessionSettings(backend);
    // PostgreSQL: the settings' own statement also says whether the index
    // is there, so that a new connection costs one round trip before the
    // first search.
    if (indexPresent && backend == Backend::PostgreSQL)
        statements.last() += QStringLiteral(", ") + indexPresentSql(backend);
    else if (indexPresent)
        statements << QStringLiteral("SELECT ") + indexPresentSql(backend);
    for (qsizetype i = 0; i < statements.size(); ++i) {
        QSqlQuery s(db);
        if (!s.exec(statements.at(i)))
            throw StoreError(s.lastError().text().trimmed());
        if (indexPresent && i == statements.size() - 1) {
            if (!s.next())
                throw StoreError(QStringLiteral("The data source gave no answer to the question whether the search index is there"));
            *indexPresent = s.value(s.record().count() - 1).toBool();
        }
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
    return value(QStringLiteral("SELECT ") + indexPresentSql(m_backend), {}).toBool();
}

ConsumerSearch::Plan ConsumerSearch::build(const QStringList &texts)
{
    const bool pg = m_backend == Backend::PostgreSQL;
    QList<Word> words;
    QList<qint32> numbers;
    for (const QString &t : texts) {
        words << classify(t);
        if (words.last().number && !numbers.contains(*words.last().number))
            numbers << *words.last().number;
    }
    // PostgreSQL with a word the trigram index can find: the statements of
    // runIndexed().
    const bool indexed = pg && std::any_of(words.begin(), words.end(), [](const Word &w) { return w.length >= 3; });

    // What the list shows of a row; long texts are cut for the list only.
    // PostgreSQL: the row identity and the number as expressions too, so
    // that no column of the result names a column of the table: the driver
    // would look the table's columns up on a search connection's first such
    // statement, a round trip of its own.
    QStringList cols{pg ? QStringLiteral("c.\"row_id\" + 0") : QStringLiteral("c.\"row_id\""),
                     pg ? QStringLiteral("c.\"con_no\" + 0") : QStringLiteral("c.\"con_no\"")};
    for (const char *name : {"fname", "lname", "aline1", "pin", "phone", "ctype", "cstat", "lastbook"}) {
        const QString cut = QStringLiteral("substr(c.\"%1\", 1, 200)").arg(QLatin1String(name));
        cols << (pg ? cut : QStringLiteral("CAST(%1 AS TEXT)").arg(cut));
    }
    const QString columns = cols.join(QStringLiteral(", "));
    const QString body = searchindex::foldedBodyExpression(m_backend, QStringLiteral("c."));

    // Conditions in SQL text, each with the values it binds, in order.
    QStringList conditions;
    QVariantList conditionValues;
    // Each word's test as a part of the texts only, without its test as a pin
    // or a number (empty: a word of one character is no part).
    struct Part
    {
        QString sql;
        QVariantList values;
    };
    QList<Part> parts;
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
        QVariantList altValues;
        if (pg && w.length >= 3) {
            // The indexed expression, so that the trigram index serves it.
            alt << body + QStringLiteral(" LIKE ? ESCAPE '\\'");
            altValues << containsPattern(w.folded);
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
                    altValues << alternatives.join(QLatin1Char('|'));
                    continue;
                }
                if (likeAlone) {
                    alt << col + QStringLiteral(" LIKE ? ESCAPE '\\'");
                    altValues << containsPattern(w.folded);
                    continue;
                }
                QStringList globs;
                for (const QString &glob : std::as_const(patterns)) {
                    globs << col + QStringLiteral(" GLOB ?");
                    altValues << glob;
                }
                if (!ascii) {
                    alt << globs;
                    continue;
                }
                altValues.insert(altValues.size() - patterns.size(), containsPattern(w.folded));
                alt << QStringLiteral("%1 LIKE ? ESCAPE '\\' OR (length(CAST(%1 AS BLOB)) <> length(%1) AND (%2))")
                           .arg(col, globs.join(QStringLiteral(" OR ")));
            }
        }
        parts.push_back({alt.isEmpty() ? QString() : QLatin1Char('(') + alt.join(QStringLiteral(" OR ")) + QLatin1Char(')'), altValues});
        alt << QStringLiteral("c.\"pin\" = ?");
        altValues << w.text;
        if (w.number) {
            alt << QStringLiteral("c.\"con_no\" = ?");
            altValues << QVariant(int(*w.number));
        }
        conditions << QLatin1Char('(') + alt.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        conditionValues << altValues;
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
    } else if (indexed) {
        // PostgreSQL with a word the trigram index can find. A row matches
        // when every word is a part of its texts (the trigram index finds
        // those), when one word is its pin code and every other word a part
        // of its texts (the index of the pin code with the trigrams finds
        // those), or when a word is its number (the exact rows, which test
        // every word in full). The first statement asks for all of them at
        // once: the exact rows; the first rows in row order, each tested
        // (quick when the words are common); the rows of each word as a pin
        // code; the first block of rows through the index (quick when the
        // words are rare); and the last row identity. runIndexed() reads
        // further blocks where these do not fill the list. The planner cannot
        // tell common from rare words, as it does not know what testing a
        // row costs; ordering a block by an expression keeps it from walking
        // the rest of the table.
        plan.indexed = true;
        plan.byParts = std::none_of(parts.begin(), parts.end(), [](const Part &p) { return p.sql.isEmpty(); });
        QStringList partsWhere;
        QVariantList partsValues;
        for (const Part &p : std::as_const(parts)) {
            partsWhere << p.sql;
            partsValues << p.values;
        }
        const QString allParts = partsWhere.join(QStringLiteral(" AND "));
        QStringList branches;
        const auto piece = [&](int part, const QString &where, const QString &order) {
            return QStringLiteral("SELECT %1 AS k, %2 FROM \"consumer\" AS c WHERE %3 ORDER BY %4 LIMIT %5")
                .arg(part)
                .arg(columns, where, order, limit);
        };
        const auto branch = [&](int part, const QString &where, const QVariantList &values, const QString &order) {
            branches << QStringLiteral("SELECT * FROM (%1) AS q%2").arg(piece(part, where, order)).arg(branches.size());
            plan.first.values << values;
        };
        const QString rowOrder = QStringLiteral("c.\"row_id\"");
        const QString blockOrder = QStringLiteral("c.\"row_id\" + 0");
        const QString inBlocks = QStringLiteral("c.\"row_id\" > ? AND %1 = ANY (CAST(? AS bigint[])) AND %2")
                                     .arg(searchindex::bucketExpression(QStringLiteral("c.")), allParts);
        // The walk is named first, so that the first block can ask how many
        // rows it found: the block is read only when they do not fill the
        // list (the server evaluates that count before it starts the
        // block), since a common word's trigrams list much of the table.
        QString walked;
        if (plan.byParts) {
            walked = QStringLiteral("WITH w AS (%1) ")
                         .arg(piece(walkPart, QStringLiteral("c.\"row_id\" > ? AND c.\"row_id\" <= ? AND %1").arg(allParts), rowOrder));
            plan.first.values << QVariantList{QVariant(qlonglong(0)), QVariant(walkedRows)} << partsValues;
            branches << QStringLiteral("SELECT * FROM w");
        }
        if (!plan.exact.sql.isEmpty()) {
            branches << QStringLiteral("SELECT * FROM (%1) AS q0").arg(plan.exact.sql);
            plan.first.values << plan.exact.values;
        }
        QStringList pins;
        for (const Word &w : std::as_const(words)) {
            if (pins.contains(w.text))
                continue;
            QStringList where{QStringLiteral("c.\"pin\" = ?")};
            QVariantList values{w.text};
            bool possible = true;
            for (qsizetype j = 0; j < words.size(); ++j) {
                if (words[j].text == w.text)
                    continue; // the pin code is this word
                possible = possible && !parts[j].sql.isEmpty();
                where << parts[j].sql;
                values << parts[j].values;
            }
            pins << w.text;
            if (possible)
                branch(pinPart + int(pins.size()) - 1, where.join(QStringLiteral(" AND ")), values, rowOrder);
        }
        if (plan.byParts) {
            branches << QStringLiteral("SELECT * FROM (%1) AS qb WHERE (SELECT COUNT(*) FROM w) < %2")
                            .arg(piece(blockPart, inBlocks, blockOrder), limit);
            plan.first.values << QVariantList{QVariant(walkedRows), QVariant(QStringLiteral("{0}"))} << partsValues;
            // The further blocks, and the rest of the table: the row identity
            // to read after (and the blocks) bound first.
            plan.rest.values = partsValues;
            plan.rest.sql = piece(blockPart, inBlocks, blockOrder);
            plan.tail.values = partsValues;
            plan.tail.sql = piece(blockPart, QStringLiteral("c.\"row_id\" > ? AND %1").arg(allParts), blockOrder);
        }
        // The last row identity, in the column of the row identity.
        QStringList none;
        for (int i = 1; i < cols.size(); ++i)
            none << QStringLiteral("NULL");
        branches << QStringLiteral("SELECT %1 AS k, MAX(c.\"row_id\"), %2 FROM \"consumer\" AS c").arg(lastRowPart).arg(none.join(QStringLiteral(", ")));
        plan.first.sql = walked + branches.join(QStringLiteral(" UNION ALL "));
    } else {
        // Ranges of rows, each a statement: c.row_id > ? AND c.row_id <= ?.
        // No word is long enough for an index: every row is tested.
        plan.ranged = true;
        plan.all.values << conditionValues;
        plan.all.sql = QStringLiteral("SELECT 1 AS k, %1 FROM \"consumer\" AS c WHERE c.\"row_id\" > ? AND c.\"row_id\" <= ? AND %2 "
                                      "ORDER BY c.\"row_id\" LIMIT %3")
                           .arg(columns, conditions.join(QStringLiteral(" AND ")), limit);
    }
    return plan;
}

void ConsumerSearch::read(const Statement &st, const QVariantList &before, QList<FoundConsumer> &exact,
                          QList<FoundConsumer> &rest)
{
    for (auto &[part, f] : readParts(st, before))
        (part == 0 ? exact : rest) << f;
}

QList<std::pair<int, FoundConsumer>> ConsumerSearch::readParts(const Statement &st, const QVariantList &before)
{
    QSqlQuery &q = prepared(st.sql);
    int i = 0;
    for (const QVariant &v : before)
        q.bindValue(i++, v);
    for (const QVariant &v : st.values)
        q.bindValue(i++, v);
    execute(q);
    QList<std::pair<int, FoundConsumer>> out;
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
        out.push_back({q.value(0).toInt(), f});
    }
    q.finish();
    return out;
}

qlonglong ConsumerSearch::lastRow()
{
    return value(QStringLiteral("SELECT MAX(\"row_id\") FROM \"consumer\" WHERE \"row_id\" > ?"), {QVariant(qlonglong(0))}).toLongLong();
}

bool ConsumerSearch::runIndexed(const Plan &plan, const std::function<bool()> &abandon, QList<FoundConsumer> &exact,
                                QList<FoundConsumer> &rest)
{
    constexpr qlonglong everything = std::numeric_limits<qlonglong>::max();
    constexpr qlonglong mostBlocks = 4;
    constexpr qlonglong bucketRows = searchindex::bucketRows;
    const int limit = maxRows + 1;
    // Every match read, in natural order. Each piece of a statement reads the
    // rows of a range of row identities up to the limit: it holds every match
    // of its range, or, where it reached the limit, every one up to its last
    // row. So every match is known up to the least of those bounds.
    std::map<qint64, FoundConsumer> found;
    qlonglong partsKnown = plan.byParts ? 0 : everything; // the rows matching as parts, up to here
    qlonglong keysKnown = everything;                     // the rows of a pin code or a number, up to here
    qlonglong maxRow = 0;
    // Where a piece of `got` ends: at `rangeEnd`, or at its last row when it reached the limit.
    const auto pieceEnd = [&](const QList<qint64> &ids, qlonglong rangeEnd) {
        return ids.size() >= limit ? *std::max_element(ids.begin(), ids.end()) : rangeEnd;
    };
    {
        QHash<int, QList<qint64>> pieces;
        for (const auto &[part, f] : readParts(plan.first, {})) {
            if (part == lastRowPart) {
                maxRow = f.rowId;
                continue;
            }
            pieces[part] << f.rowId;
            if (part == exactPart)
                exact << f;
            found.emplace(f.rowId, f);
        }
        for (auto it = pieces.cbegin(); it != pieces.cend(); ++it)
            if (it.key() == exactPart || it.key() >= pinPart)
                keysKnown = std::min(keysKnown, pieceEnd(it.value(), everything));
        if (plan.byParts) {
            // The first block was read only when the walk did not fill the list.
            const QList<qint64> walk = pieces.value(walkPart);
            partsKnown = walk.size() >= limit ? pieceEnd(walk, walkedRows) : pieceEnd(pieces.value(blockPart), bucketRows - 1);
            if (partsKnown >= maxRow)
                partsKnown = everything;
        }
    }
    const auto knownCount = [&] {
        const auto end = found.upper_bound(std::min(partsKnown, keysKnown));
        return qlonglong(std::distance(found.begin(), end));
    };
    // Then, while the rows known do not fill the list, further blocks: the
    // matches so far tell how many would; a few are read in one statement
    // (each block a scan of the index of its own). When more would be needed
    // the words are rare, and the rest of the table is read in one scan,
    // which then visits few rows.
    for (int step = 0; partsKnown < everything && knownCount() < limit; ++step) {
        if (abandon && abandon())
            return false;
        const qlonglong firstBucket = (partsKnown + 1) / bucketRows, lastBucket = maxRow / bucketRows;
        if (firstBucket > lastBucket) {
            partsKnown = everything;
            break;
        }
        const qlonglong have = knownCount();
        // Half as many again as the matches so far say, for words that come unevenly.
        const qlonglong blocks = have == 0 ? mostBlocks + 1
                                           : ((limit - have) * (partsKnown + 1) * 3 / 2 / have + bucketRows - 1) / bucketRows;
        QList<std::pair<int, FoundConsumer>> got;
        qlonglong rangeEnd = everything;
        if (step == 0 && blocks <= mostBlocks) {
            QStringList buckets;
            const qlonglong last = std::min(lastBucket, firstBucket + blocks - 1);
            for (qlonglong b = firstBucket; b <= last; ++b)
                buckets << QString::number(b);
            got = readParts(plan.rest, {QVariant(partsKnown), QVariant(QLatin1Char('{') + buckets.join(QLatin1Char(',')) + QLatin1Char('}'))});
            if (last < lastBucket)
                rangeEnd = (last + 1) * bucketRows - 1;
        } else {
            got = readParts(plan.tail, {QVariant(partsKnown)});
        }
        QList<qint64> ids;
        for (const auto &[part, f] : got) {
            ids << f.rowId;
            found.emplace(f.rowId, f);
        }
        partsKnown = pieceEnd(ids, rangeEnd);
    }
    const qlonglong known = std::min(partsKnown, keysKnown);
    for (const auto &[rowId, f] : found) {
        if (rowId > known || rest.size() >= limit)
            break;
        rest << f;
    }
    return true;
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
    if (plan.indexed) {
        if (!runIndexed(plan, abandon, exact, rest)) {
            result.abandoned = true;
            return result;
        }
    } else if (!plan.ranged) {
        // One statement: the exact matches and all matches, in that order.
        Statement st = plan.all;
        if (!plan.exact.sql.isEmpty()) {
            st.sql = QStringLiteral("SELECT * FROM (%1) AS q1 UNION ALL SELECT * FROM (%2) AS q2 ORDER BY 1, 2")
                         .arg(plan.exact.sql, plan.all.sql);
            st.values = plan.exact.values + plan.all.values;
        }
        read(st, {}, exact, rest);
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
