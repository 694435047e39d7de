#include "store/searchindex.h"

#include "store/casefold.h"
#include "store/storeerror.h"
#include "store/transaction.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <optional>

namespace cylidex::searchindex {

namespace {

// The searched columns, in the order they are joined.
const char *const searchedColumns[] = {"fname", "lname", "aline1", "aline2", "phone"};
// The columns whose change changes a row's index entry.
const char *const indexedColumns[] = {"fname", "lname", "aline1", "aline2", "phone", "pin", "con_no"};

QString column(const QString &prefix, const char *name)
{
    return prefix + Connection::quoted(name);
}

bool exists(Connection &c, const QString &sql, const QString &name)
{
    return c.scalar(sql, {name}).isValid();
}

bool sqliteHas(Connection &c, const char *type, const char *name)
{
    return c.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?"),
                    {QString::fromLatin1(type), QString::fromLatin1(name)})
        .isValid();
}

void step(Connection &c, const QStringList &statements)
{
    Transaction tx(c);
    for (const QString &sql : statements)
        c.execDirect(sql);
    tx.commit();
}

// SQL text that gives these code points as a string, without a character
// beyond ASCII in the text itself.
QString charsSql(const QList<char32_t> &points)
{
    QStringList calls;
    for (qsizetype at = 0; at < points.size(); at += 100) {
        QStringList args;
        for (qsizetype i = at; i < std::min(points.size(), at + 100); ++i)
            args << QString::number(uint(points[i]));
        calls << QStringLiteral("char(%1)").arg(args.join(QStringLiteral(", ")));
    }
    return calls.isEmpty() ? QStringLiteral("''") : calls.join(QStringLiteral(" || "));
}

// The code points the trigram index of this SQLite folds otherwise than the
// search does, found by asking the index itself: the letters its tables do
// not fold at all (ß, the ligatures, the dotted and dotless i, the scripts
// newer than its tables). The triggers fold those before the index sees them;
// the index folds the rest as the search does. The same library serves the
// whole process, so it is asked once.
QList<char32_t> unfoldedByTheIndex(Connection &c)
{
    static std::optional<QList<char32_t>> known;
    if (known)
        return *known;
    QSet<char32_t> asked;
    for (const casefold::Entry &e : casefold::entries()) {
        asked.insert(e.from);
        for (char32_t t : e.to)
            if (t != 0)
                asked.insert(t);
    }
    QList<char32_t> points(asked.begin(), asked.end());
    std::sort(points.begin(), points.end());
    c.execDirect(QStringLiteral("CREATE VIRTUAL TABLE temp.\"search_fold_probe\" USING fts5(\"t\", tokenize='trigram')"));
    c.execDirect(QStringLiteral("CREATE VIRTUAL TABLE temp.\"search_fold_probe_terms\" USING fts5vocab('temp', 'search_fold_probe', 'instance')"));
    // Each row holds one trigram, "qq" and the code point, as the index folds it.
    constexpr qsizetype rowsAtOnce = 200;
    for (qsizetype at = 0; at < points.size(); at += rowsAtOnce) {
        const qsizetype n = std::min(rowsAtOnce, points.size() - at);
        QStringList rows;
        for (qsizetype i = 0; i < n; ++i)
            rows << QStringLiteral("(?, ?)");
        QSqlQuery &q = c.prepared(QStringLiteral("INSERT INTO temp.\"search_fold_probe\" (rowid, \"t\") VALUES %1").arg(rows.join(QStringLiteral(", "))));
        for (qsizetype i = 0; i < n; ++i) {
            const char32_t cp = points[at + i];
            q.bindValue(int(2 * i), QVariant(qlonglong(cp)));
            q.bindValue(int(2 * i + 1), QVariant(QStringLiteral("qq") + QString::fromUcs4(&cp, 1)));
        }
        c.exec(q);
        c.finish(q);
    }
    QHash<char32_t, char32_t> indexed;
    {
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"doc\", \"term\" FROM temp.\"search_fold_probe_terms\""));
        c.exec(q);
        while (q.next()) {
            const QList<uint> term = q.value(1).toString().toUcs4();
            if (term.size() == 3)
                indexed.insert(char32_t(q.value(0).toLongLong()), char32_t(term[2]));
        }
        c.finish(q);
    }
    c.execDirect(QStringLiteral("DROP TABLE temp.\"search_fold_probe_terms\""));
    c.execDirect(QStringLiteral("DROP TABLE temp.\"search_fold_probe\""));
    const auto asIndexed = [&](char32_t cp) { return indexed.value(cp, cp); };
    QList<char32_t> unfolded;
    for (const casefold::Entry &e : casefold::entries()) {
        // A folding of two or three code points is never one the index makes.
        if (e.to[1] != 0 || asIndexed(e.from) != asIndexed(e.to[0]))
            unfolded << e.from;
    }
    known = unfolded;
    return unfolded;
}

// How the triggers of this SQLite fold the searched text before the index
// folds it further: the code points the index folds otherwise than the
// search, replaced by their folding in steps (the SQL parser takes only a
// score of calls one inside another), through a table of their own.
class SqliteFolding
{
public:
    explicit SqliteFolding(QList<char32_t> unfolded) : m_unfolded(std::move(unfolded)) {}

    bool none() const { return m_unfolded.isEmpty(); }

    // Whether a text holds a code point the index folds otherwise: never a
    // text of ASCII alone, which is checked first.
    QString holdsUnfolded(const QString &text) const
    {
        // The code points as ranges of a GLOB character class.
        QStringList pieces;
        QList<char32_t> singles;
        const auto flush = [&] {
            if (!singles.isEmpty())
                pieces << charsSql(singles);
            singles.clear();
        };
        for (qsizetype i = 0; i < m_unfolded.size();) {
            qsizetype j = i;
            while (j + 1 < m_unfolded.size() && m_unfolded[j + 1] == m_unfolded[j] + 1)
                ++j;
            if (j - i >= 2) {
                flush();
                pieces << QStringLiteral("%1 || '-' || %2").arg(charsSql({m_unfolded[i]}), charsSql({m_unfolded[j]}));
            } else {
                for (qsizetype k = i; k <= j; ++k)
                    singles << m_unfolded[k];
            }
            i = j + 1;
        }
        flush();
        return QStringLiteral("(length(CAST(%1 AS BLOB)) <> length(%1) AND %1 GLOB ('*[' || %2 || ']*'))")
            .arg(text, pieces.join(QStringLiteral(" || ")));
    }

    // The statements that fold the staged text of one row (`row` its
    // identity), or of every staged row when `row` is empty.
    QStringList foldStaged(const QString &row) const
    {
        QStringList steps;
        constexpr qsizetype perStep = 20;
        for (qsizetype at = 0; at < m_unfolded.size(); at += perStep) {
            QString text = QStringLiteral("\"body\"");
            for (qsizetype i = at; i < std::min(m_unfolded.size(), at + perStep); ++i) {
                const QList<char32_t> folding = casefold::of(m_unfolded[i]);
                text = QStringLiteral("replace(%1, %2, %3)").arg(text, charsSql({m_unfolded[i]}), charsSql(folding));
            }
            steps << QStringLiteral("UPDATE \"consumer_search_stage\" SET \"body\" = %1%2")
                         .arg(text, row.isEmpty() ? QString() : QStringLiteral(" WHERE \"row_id\" = ") + row);
        }
        return steps;
    }

private:
    QList<char32_t> m_unfolded;
};

const char *const triggerNames[] = {"consumer_search_insert", "consumer_search_delete", "consumer_search_update",
                                    "consumer_search_insert_folded", "consumer_search_delete_folded", "consumer_search_update_folded"};

// The triggers that keep the index, by name, as this SQLite needs them.
std::vector<std::pair<QString, QString>> sqliteTriggers(const SqliteFolding &folding)
{
    const QString newBody = bodyExpression(Backend::SQLite, QStringLiteral("new."));
    const QString oldBody = bodyExpression(Backend::SQLite, QStringLiteral("old."));
    const QString newKeyset = keysetExpression(QStringLiteral("new."));
    const QString oldKeyset = keysetExpression(QStringLiteral("old."));
    const QString insertEntry = QStringLiteral("INSERT INTO \"consumer_search\" (rowid, \"body\", \"keyset\") ");
    const QString deleteEntry = QStringLiteral("INSERT INTO \"consumer_search\" (\"consumer_search\", rowid, \"body\", \"keyset\") ");
    const QString newEntry = insertEntry + QStringLiteral("VALUES (new.\"row_id\", %1, %2)").arg(newBody, newKeyset);
    const QString oldEntry = deleteEntry + QStringLiteral("VALUES ('delete', old.\"row_id\", %1, %2)").arg(oldBody, oldKeyset);
    // Only a change of a searched value touches the index: a booking's
    // lastbook or a deletion's cstat leaves it alone.
    QStringList cols, changed;
    for (const char *name : indexedColumns) {
        cols << Connection::quoted(name);
        changed << QStringLiteral("%1 IS NOT %2").arg(column(QStringLiteral("old."), name), column(QStringLiteral("new."), name));
    }
    changed << QStringLiteral("old.\"row_id\" IS NOT new.\"row_id\"");
    const QString updateOf = QStringLiteral("AFTER UPDATE OF %1, \"row_id\" ON \"consumer\" WHEN ").arg(cols.join(QStringLiteral(", ")));
    const QString whenChanged = changed.join(QStringLiteral(" OR "));
    std::vector<std::pair<QString, QString>> out;
    const auto add = [&](const char *name, const QString &event, const QStringList &statements) {
        out.emplace_back(QString::fromLatin1(name), QStringLiteral("CREATE TRIGGER \"%1\" %2 BEGIN %3; END")
                                                        .arg(QLatin1String(name), event, statements.join(QStringLiteral("; "))));
    };
    if (folding.none()) {
        add("consumer_search_insert", QStringLiteral("AFTER INSERT ON \"consumer\""), {newEntry});
        add("consumer_search_delete", QStringLiteral("AFTER DELETE ON \"consumer\""), {oldEntry});
        add("consumer_search_update", updateOf + whenChanged, {oldEntry, newEntry});
        return out;
    }
    const QString newFolds = folding.holdsUnfolded(newBody);
    const QString oldFolds = folding.holdsUnfolded(oldBody);
    // One row's text through the table of its own: staged, folded step by
    // step, handed to the index and taken away again (only when `when` holds).
    const auto staged = [&](const QString &row, const QString &body, const QString &keyset, bool remove, const QString &when) {
        QStringList st;
        st << (when.isEmpty() ? QStringLiteral("INSERT INTO \"consumer_search_stage\" (\"row_id\", \"body\") VALUES (%1, %2)").arg(row, body)
                              : QStringLiteral("INSERT INTO \"consumer_search_stage\" (\"row_id\", \"body\") SELECT %1, %2 WHERE %3")
                                    .arg(row, body, when));
        st << folding.foldStaged(row);
        st << (remove ? deleteEntry + QStringLiteral("SELECT 'delete', \"row_id\", \"body\", %1") : insertEntry + QStringLiteral("SELECT \"row_id\", \"body\", %1"))
                      .arg(keyset)
                  + QStringLiteral(" FROM \"consumer_search_stage\" WHERE \"row_id\" = ") + row;
        st << QStringLiteral("DELETE FROM \"consumer_search_stage\" WHERE \"row_id\" = ") + row;
        return st;
    };
    add("consumer_search_insert", QStringLiteral("AFTER INSERT ON \"consumer\" WHEN NOT ") + newFolds, {newEntry});
    add("consumer_search_delete", QStringLiteral("AFTER DELETE ON \"consumer\" WHEN NOT ") + oldFolds, {oldEntry});
    add("consumer_search_update", updateOf + QStringLiteral("(%1) AND NOT %2 AND NOT %3").arg(whenChanged, oldFolds, newFolds),
        {oldEntry, newEntry});
    add("consumer_search_insert_folded", QStringLiteral("AFTER INSERT ON \"consumer\" WHEN ") + newFolds,
        staged(QStringLiteral("new.\"row_id\""), newBody, newKeyset, false, QString()));
    add("consumer_search_delete_folded", QStringLiteral("AFTER DELETE ON \"consumer\" WHEN ") + oldFolds,
        staged(QStringLiteral("old.\"row_id\""), oldBody, oldKeyset, true, QString()));
    QStringList both;
    both << deleteEntry + QStringLiteral("SELECT 'delete', old.\"row_id\", %1, %2 WHERE NOT %3").arg(oldBody, oldKeyset, oldFolds);
    both << staged(QStringLiteral("old.\"row_id\""), oldBody, oldKeyset, true, oldFolds);
    both << insertEntry + QStringLiteral("SELECT new.\"row_id\", %1, %2 WHERE NOT %3").arg(newBody, newKeyset, newFolds);
    both << staged(QStringLiteral("new.\"row_id\""), newBody, newKeyset, false, newFolds);
    add("consumer_search_update_folded", updateOf + QStringLiteral("(%1) AND (%2 OR %3)").arg(whenChanged, oldFolds, newFolds), both);
    return out;
}

// The statements that put every consumer row into an empty index.
QStringList fillSqlite(const SqliteFolding &folding)
{
    const QString body = bodyExpression(Backend::SQLite);
    const QString plain = QStringLiteral("INSERT INTO \"consumer_search\" (rowid, \"body\", \"keyset\") SELECT \"row_id\", %1, %2 FROM \"consumer\"")
                              .arg(body, keysetExpression());
    if (folding.none())
        return {plain};
    const QString folds = folding.holdsUnfolded(body);
    QStringList st{plain + QStringLiteral(" WHERE NOT ") + folds,
                   QStringLiteral("INSERT INTO \"consumer_search_stage\" (\"row_id\", \"body\") SELECT \"row_id\", %1 FROM \"consumer\" WHERE %2")
                       .arg(body, folds)};
    st << folding.foldStaged(QString());
    st << QStringLiteral("INSERT INTO \"consumer_search\" (rowid, \"body\", \"keyset\") SELECT s.\"row_id\", s.\"body\", %1 "
                         "FROM \"consumer_search_stage\" AS s JOIN \"consumer\" AS c ON c.\"row_id\" = s.\"row_id\"")
              .arg(keysetExpression(QStringLiteral("c.")));
    st << QStringLiteral("DELETE FROM \"consumer_search_stage\"");
    return st;
}

QStringList createSqlite(Connection &c)
{
    QStringList made;
    const SqliteFolding folding(unfoldedByTheIndex(c));
    const std::vector<std::pair<QString, QString>> triggers = sqliteTriggers(folding);
    if (!folding.none() && !sqliteHas(c, "table", "consumer_search_stage")) {
        step(c, {QStringLiteral("CREATE TABLE \"consumer_search_stage\" (\"row_id\" INTEGER PRIMARY KEY, \"body\" TEXT)")});
        made << QStringLiteral("consumer_search_stage");
    }
    // The triggers as they are and as this program makes them: a missing one
    // (a consumer table rebuilt or made anew) left rows out of the index, and
    // a later delete of such a row would find the index corrupt; one made
    // for another folding left the index folded otherwise than the search.
    bool missing = false, otherFolding = false;
    for (const char *name : triggerNames) {
        const QString stored = c.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?"),
                                        {QString::fromLatin1(name)})
                                   .toString();
        const auto wanted = std::find_if(triggers.begin(), triggers.end(), [&](const auto &t) { return t.first == QLatin1String(name); });
        if (wanted == triggers.end())
            otherFolding = otherFolding || !stored.isEmpty();
        else if (stored.isEmpty())
            missing = true;
        else if (stored != wanted->second)
            otherFolding = true;
    }
    const bool present = sqliteHas(c, "table", "consumer_search");
    if (!present || missing || otherFolding) {
        QStringList statements;
        for (const char *name : triggerNames)
            statements << QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(QLatin1String(name));
        // Contentless: the table keeps only the index; the rows stay in consumer.
        if (!present)
            statements << QStringLiteral("CREATE VIRTUAL TABLE \"consumer_search\" USING fts5(\"body\", \"keyset\", content='', "
                                         "tokenize='trigram')");
        else
            statements << QStringLiteral("INSERT INTO \"consumer_search\" (\"consumer_search\") VALUES ('delete-all')");
        statements << fillSqlite(folding);
        for (const auto &t : triggers)
            statements << t.second;
        step(c, statements);
        if (!present) {
            optimize(c);
            made << QStringLiteral("consumer_search");
        } else {
            made << (otherFolding ? QStringLiteral("consumer_search (made again for the case folding)") : QStringLiteral("consumer_search (filled again)"));
        }
        for (const auto &t : triggers)
            made << t.first;
    }
    if (!sqliteHas(c, "index", "consumer_pin")) {
        step(c, {QStringLiteral("CREATE INDEX \"consumer_pin\" ON \"consumer\" (\"pin\", \"row_id\")")});
        made << QStringLiteral("consumer_pin");
    }
    return made;
}

// Code points as the escapes \uXXXX and \UXXXXXXXX, each behind `backslash`.
QString unicodeEscapes(const QList<char32_t> &points, const QString &backslash)
{
    QString out;
    for (char32_t cp : points)
        out += cp <= 0xFFFF ? QStringLiteral("%1u%2").arg(backslash).arg(uint(cp), 4, 16, QLatin1Char('0'))
                            : QStringLiteral("%1U%2").arg(backslash).arg(uint(cp), 8, 16, QLatin1Char('0'));
    return out;
}

// A string literal of PostgreSQL that gives these code points, in ASCII SQL text.
QString postgresChars(const QList<char32_t> &points)
{
    return QStringLiteral("E'") + unicodeEscapes(points, QStringLiteral("\\")) + QLatin1Char('\'');
}

// A string literal of PostgreSQL holding a regular expression that matches any
// of these code points (each written as the expression's own escape).
QString postgresClass(const QList<char32_t> &points)
{
    return QStringLiteral("E'[") + unicodeEscapes(points, QStringLiteral("\\\\")) + QStringLiteral("]'");
}

// The body of the function "dbo"."search_fold": the search's folding (see
// casefold.h) in SQL the server runs quickly. The server's lower() does most
// of it; what it lowers otherwise (a final sigma, the long s, ß, the
// ligatures, the dotless i, the letters its tables lack) is mapped on from
// there. lower() follows the database's locale, so the server is asked what
// it does with every code point; where its lower() cannot be mapped on (it
// gives two code points for one, or one for two letters the search keeps
// apart) the folding is mapped from the text itself, more slowly.
QString postgresFoldBody(Connection &c)
{
    static QHash<QString, QString> known; // by data source: one database each
    if (known.contains(c.dataSource()))
        return known.value(c.dataSource());
    QHash<char32_t, QList<char32_t>> lowered;
    {
        QSqlQuery &q = c.prepared(QStringLiteral("SELECT g.c, lower(chr(g.c)) FROM generate_series(1, 1114111) AS g(c) "
                                                 "WHERE (g.c < 55296 OR g.c > 57343) AND lower(chr(g.c)) <> chr(g.c)"));
        c.exec(q);
        while (q.next()) {
            const QList<uint> l = q.value(1).toString().toUcs4();
            lowered.insert(char32_t(q.value(0).toLongLong()), QList<char32_t>(l.begin(), l.end()));
        }
        c.finish(q);
    }
    const auto lowerOf = [&](char32_t cp) { return lowered.value(cp, QList<char32_t>{cp}); };
    // What to map each lowered code point to, for the folding to come out.
    QHash<char32_t, QList<char32_t>> map;
    bool onLower = true;
    QSet<char32_t> asked;
    for (const casefold::Entry &e : casefold::entries())
        asked.insert(e.from);
    for (auto it = lowered.cbegin(); it != lowered.cend(); ++it)
        asked.insert(it.key());
    for (char32_t cp : std::as_const(asked)) {
        const QList<char32_t> l = lowerOf(cp);
        const QList<char32_t> f = casefold::of(cp);
        if (l.size() != 1 || (map.contains(l[0]) && map.value(l[0]) != f)) {
            onLower = false;
            break;
        }
        map.insert(l[0], f);
    }
    // A lowered code point that also stands for itself must stay itself.
    for (auto it = map.cbegin(); onLower && it != map.cend(); ++it)
        if (!asked.contains(it.key()) && it.value() != QList<char32_t>{it.key()})
            onLower = false;
    bool asciiAsLowered = onLower;
    for (char32_t cp = 1; cp < 0x80 && asciiAsLowered; ++cp)
        asciiAsLowered = lowerOf(cp) == casefold::of(cp) && casefold::of(cp).first() < 0x80;
    if (!onLower) {
        map.clear();
        for (const casefold::Entry &e : casefold::entries())
            map.insert(e.from, casefold::of(e.from));
    }
    QList<char32_t> keys = map.keys();
    std::sort(keys.begin(), keys.end());
    QString replaced = QStringLiteral("t");
    QList<char32_t> from, to, multi;
    for (char32_t k : std::as_const(keys)) {
        const QList<char32_t> f = map.value(k);
        if (f == QList<char32_t>{k})
            continue;
        if (f.size() == 1) {
            from << k;
            to << f[0];
        } else {
            multi << k;
            replaced = QStringLiteral("replace(%1, %2, %3)").arg(replaced, postgresChars({k}), postgresChars(f));
        }
    }
    // Each step only for a text that holds a code point it maps (tested by a
    // regular expression, quick), so that a text of other letters (Devanagari,
    // say) costs one lower() and two tests.
    QString body = QStringLiteral("DECLARE t text := %1; BEGIN ").arg(onLower ? QStringLiteral("lower($1)") : QStringLiteral("$1"));
    if (asciiAsLowered)
        body += QStringLiteral("IF octet_length($1) = length($1) THEN RETURN t; END IF; ");
    if (!multi.isEmpty())
        body += QStringLiteral("IF t ~ %1 THEN t := %2; END IF; ").arg(postgresClass(multi), replaced);
    if (!from.isEmpty())
        body += QStringLiteral("IF t ~ %1 THEN t := translate(t, %2, %3); END IF; ").arg(postgresClass(from), postgresChars(from), postgresChars(to));
    body += QStringLiteral("RETURN t; END");
    known.insert(c.dataSource(), body);
    return body;
}

QStringList createPostgres(Connection &c)
{
    QStringList made;
    const QString indexSql = QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ?");
    // The extensions' functions go to the public schema, which the forms'
    // search path (dbo) does not hide from the operator class lookup.
    for (const char *extension : {"pg_trgm", "btree_gin"}) {
        const QString name = QString::fromLatin1(extension);
        if (!exists(c, QStringLiteral("SELECT 1 FROM pg_extension WHERE extname = ?"), name)) {
            step(c, {QStringLiteral("CREATE EXTENSION IF NOT EXISTS %1 SCHEMA public").arg(name)});
            made << name;
        }
    }
    // The folding the index holds and the search asks by: a function of its
    // own, made again when the folding it holds is not this program's. In
    // PL/pgSQL, so that the planner never expands a call into its body: the
    // index holds the call, and only the call matches it.
    const QString body = postgresFoldBody(c);
    const QString stored = c.scalar(QStringLiteral("SELECT p.prosrc FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
                                                   "WHERE n.nspname = 'dbo' AND p.proname = 'search_fold'"))
                               .toString();
    const bool foldingChanged = stored != body;
    if (foldingChanged) {
        step(c, {QStringLiteral("CREATE OR REPLACE FUNCTION \"dbo\".\"search_fold\"(text) RETURNS text LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE "
                                "AS $cylidex_fold$%1$cylidex_fold$")
                     .arg(body)});
        made << (stored.isEmpty() ? QStringLiteral("search_fold") : QStringLiteral("search_fold (made again)"));
    }
    // An index made before it held the row blocks serves the trigrams only,
    // and one made before the folding or for another one finds other rows:
    // it is made again in the form the search asks for.
    const QString definition = c.scalar(QStringLiteral("SELECT indexdef FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ?"),
                                        {QStringLiteral("consumer_search")})
                                   .toString();
    const bool present = !definition.isEmpty();
    const bool withBlocks = definition.contains(QStringLiteral("(row_id / %1)").arg(bucketRows));
    const bool folded = definition.contains(QStringLiteral("search_fold("));
    if (!present || !withBlocks || !folded || foldingChanged) {
        QStringList statements;
        if (present)
            statements << QStringLiteral("DROP INDEX \"dbo\".\"consumer_search\"");
        statements << QStringLiteral("CREATE INDEX \"consumer_search\" ON \"dbo\".\"consumer\" USING gin ((%1), (%2) public.gin_trgm_ops)")
                          .arg(bucketExpression(), foldedBodyExpression(Backend::PostgreSQL));
        step(c, statements);
        made << (!present       ? QStringLiteral("consumer_search")
                 : !withBlocks ? QStringLiteral("consumer_search (made again with row blocks)")
                               : QStringLiteral("consumer_search (made again for the case folding)"));
    }
    if (!exists(c, indexSql, QStringLiteral("consumer_pin"))) {
        step(c, {QStringLiteral("CREATE INDEX \"consumer_pin\" ON \"dbo\".\"consumer\" (\"pin\", \"row_id\")")});
        made << QStringLiteral("consumer_pin");
    }
    // A whole pin code with a name: the pin code's entry and the name's
    // trigrams in one index, so that the search reads only the rows that
    // have both, not every consumer of the pin code. Its texts are folded as
    // the search's are; one made for another folding is made again.
    const QString pinDefinition = c.scalar(QStringLiteral("SELECT indexdef FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ?"),
                                           {QStringLiteral("consumer_pin_search")})
                                      .toString();
    const bool pinPresent = !pinDefinition.isEmpty();
    if (!pinPresent || !pinDefinition.contains(QStringLiteral("search_fold(")) || foldingChanged) {
        QStringList statements;
        if (pinPresent)
            statements << QStringLiteral("DROP INDEX \"dbo\".\"consumer_pin_search\"");
        statements << QStringLiteral("CREATE INDEX \"consumer_pin_search\" ON \"dbo\".\"consumer\" USING gin (\"pin\", (%1) public.gin_trgm_ops)")
                          .arg(foldedBodyExpression(Backend::PostgreSQL));
        step(c, statements);
        made << (pinPresent ? QStringLiteral("consumer_pin_search (made again for the case folding)") : QStringLiteral("consumer_pin_search"));
    }
    return made;
}

} // namespace

QString bodyExpression(Backend backend, const QString &prefix)
{
    QStringList parts;
    for (const char *name : searchedColumns) {
        const QString col = column(prefix, name);
        // PostgreSQL: the columns are text already, and the expression must be
        // the indexed one character for character.
        parts << (backend == Backend::PostgreSQL ? QStringLiteral("coalesce(%1, '')").arg(col)
                                                 : QStringLiteral("coalesce(CAST(%1 AS TEXT), '')").arg(col));
    }
    return QLatin1Char('(') + parts.join(QStringLiteral(" || ' ' || ")) + QLatin1Char(')');
}

QString foldedBodyExpression(Backend backend, const QString &prefix)
{
    return backend == Backend::PostgreSQL ? QStringLiteral("\"dbo\".\"search_fold\"(%1)").arg(bodyExpression(backend, prefix))
                                          : bodyExpression(backend, prefix);
}

QString bucketExpression(const QString &prefix)
{
    return QStringLiteral("(%1 / %2)").arg(column(prefix, "row_id")).arg(bucketRows);
}

QString keysetExpression(const QString &prefix)
{
    return QStringLiteral("(char(1) || coalesce(CAST(%1 AS TEXT), '') || char(2) || char(3) || coalesce(CAST(%2 AS TEXT), '') "
                          "|| char(4))")
        .arg(column(prefix, "pin"), column(prefix, "con_no"));
}

QStringList createMissing(Connection &connection)
{
    switch (connection.backend()) {
    case Backend::SQLite: return createSqlite(connection);
    case Backend::PostgreSQL: return createPostgres(connection);
    case Backend::Other: break;
    }
    return {};
}

void optimize(Connection &connection)
{
    if (connection.backend() == Backend::SQLite && sqliteHas(connection, "table", "consumer_search"))
        step(connection, {QStringLiteral("INSERT INTO \"consumer_search\" (\"consumer_search\") VALUES ('optimize')")});
    // PostgreSQL: rows written since the last vacuum wait in the GIN index's
    // pending list, which every search reads whole.
    if (connection.backend() == Backend::PostgreSQL
        && exists(connection, QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ?"),
                  QStringLiteral("consumer_search")))
        connection.execDirect(QStringLiteral("SELECT gin_clean_pending_list(CAST('\"dbo\".\"consumer_search\"' AS regclass))"));
}

void emptyWithConsumers(Connection &connection)
{
    // The delete trigger has taken every entry out already; this also clears an
    // index that was filled while the triggers were missing.
    if (connection.backend() == Backend::SQLite && sqliteHas(connection, "table", "consumer_search"))
        connection.execDirect(QStringLiteral("INSERT INTO \"consumer_search\" (\"consumer_search\") VALUES ('delete-all')"));
}

} // namespace cylidex::searchindex
