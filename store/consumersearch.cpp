#include "store/consumersearch.h"

#include "store/searchindex.h"
#include "store/storeerror.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <limits>

namespace cylidex {

namespace {

// One word of the text, with what it may match.
struct Word
{
    QString text;
    qsizetype length = 0;      // in characters (code points)
    std::optional<qint32> number; // the word read as a whole consumer number
};

Word classify(const QString &text)
{
    Word w;
    w.text = text;
    w.length = text.toUcs4().size();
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

// An FTS5 phrase of the text: between double quotes, its own doubled.
QString phrase(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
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

bool ConsumerSearch::indexPresent()
{
    QSqlQuery &q = prepared(m_backend == Backend::PostgreSQL
                                ? QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = 'dbo' AND indexname = ?")
                                : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.bindValue(0, QStringLiteral("consumer_search"));
    if (!q.exec())
        throw StoreError(q.lastError().text().trimmed());
    const bool found = q.next();
    while (q.next()) {
    }
    q.finish();
    return found;
}

ConsumerSearch::Statement ConsumerSearch::build(const QStringList &texts) const
{
    const bool pg = m_backend == Backend::PostgreSQL;
    QList<Word> words;
    QList<qint32> numbers;
    for (const QString &t : texts) {
        words << classify(t);
        if (words.last().number && !numbers.contains(*words.last().number))
            numbers << *words.last().number;
    }

    // What the list shows of a row; long texts are cut for the list only.
    QStringList cols{QStringLiteral("c.\"row_id\""), QStringLiteral("c.\"con_no\"")};
    for (const char *name : {"fname", "lname", "aline1", "pin", "phone", "ctype", "cstat", "lastbook"}) {
        const QString cut = QStringLiteral("substr(c.\"%1\", 1, 200)").arg(QLatin1String(name));
        cols << (pg ? cut : QStringLiteral("CAST(%1 AS TEXT)").arg(cut));
    }
    const QString body = searchindex::bodyExpression(m_backend, QStringLiteral("c."));

    // Conditions in SQL text, each with the values it binds, in order.
    QStringList conditions;
    QVariantList conditionValues;
    QStringList matchTerms; // SQLite: the words the full-text index finds
    for (const Word &w : std::as_const(words)) {
        if (!pg && w.length != 2) {
            QStringList alt;
            if (w.length >= 3)
                alt << QStringLiteral("\"body\" : ") + phrase(w.text);
            alt << QStringLiteral("\"keyset\" : ") + phrase(searchindex::pinOpen + w.text + searchindex::pinClose);
            if (w.number)
                alt << QStringLiteral("\"keyset\" : ")
                           + phrase(searchindex::numberOpen + QString::number(*w.number) + searchindex::numberClose);
            matchTerms << QLatin1Char('(') + alt.join(QStringLiteral(" OR ")) + QLatin1Char(')');
            continue;
        }
        QStringList alt;
        if (w.length >= 2) {
            alt << body + (pg ? QStringLiteral(" ILIKE ? ESCAPE '\\'") : QStringLiteral(" LIKE ? ESCAPE '\\'"));
            conditionValues << containsPattern(w.text);
        }
        alt << QStringLiteral("c.\"pin\" = ?");
        conditionValues << w.text;
        if (w.number) {
            alt << QStringLiteral("c.\"con_no\" = ?");
            conditionValues << QVariant(int(*w.number));
        }
        conditions << QLatin1Char('(') + alt.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    const QString match = matchTerms.join(QStringLiteral(" AND "));
    const QString limit = QString::number(maxRows + 1);

    Statement st;
    QStringList parts;
    // The rows whose number is one of the words, first.
    if (!numbers.isEmpty()) {
        QStringList where{QStringLiteral("c.\"con_no\" IN (%1)").arg(placeholders(numbers.size()))};
        for (qint32 n : std::as_const(numbers))
            st.values << QVariant(int(n));
        if (!match.isEmpty()) {
            where << QStringLiteral("EXISTS (SELECT 1 FROM \"consumer_search\" WHERE \"consumer_search\" MATCH ? "
                                    "AND \"consumer_search\".rowid = c.\"row_id\")");
            st.values << match;
        }
        where << conditions;
        st.values << conditionValues;
        parts << QStringLiteral("SELECT * FROM (SELECT 0 AS k, %1 FROM \"consumer\" AS c WHERE %2 ORDER BY c.\"row_id\" LIMIT %3) AS q1")
                     .arg(cols.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")), limit);
    }
    // Then every match in natural order. SQLite: the full-text index gives its
    // rows in row order and the scan stops at the limit.
    if (!match.isEmpty()) {
        QStringList where{QStringLiteral("\"consumer_search\" MATCH ?")};
        st.values << match;
        where << conditions;
        st.values << conditionValues;
        parts << QStringLiteral("SELECT * FROM (SELECT 1 AS k, %1 FROM \"consumer_search\" CROSS JOIN \"consumer\" AS c "
                                "ON c.\"row_id\" = \"consumer_search\".rowid WHERE %2 ORDER BY \"consumer_search\".rowid LIMIT %3) AS q2")
                     .arg(cols.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")), limit);
    } else {
        st.values << conditionValues;
        parts << QStringLiteral("SELECT * FROM (SELECT 1 AS k, %1 FROM \"consumer\" AS c WHERE %2 ORDER BY c.\"row_id\" LIMIT %3) AS q2")
                     .arg(cols.join(QStringLiteral(", ")), conditions.join(QStringLiteral(" AND ")), limit);
    }
    st.sql = parts.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY 1, 2");
    return st;
}

ConsumerSearchResult ConsumerSearch::run(const QString &text)
{
    ConsumerSearchResult result;
    const QStringList texts = words(text);
    if (texts.isEmpty())
        return result;
    const Statement st = build(texts);
    QSqlQuery &q = prepared(st.sql);
    for (int i = 0; i < st.values.size(); ++i)
        q.bindValue(i, st.values[i]);
    if (!q.exec()) {
        const QString error = q.lastError().text().trimmed();
        throw StoreError(error.isEmpty() ? QStringLiteral("Unknown error of the data source") : error);
    }
    QList<FoundConsumer> exact;
    QList<FoundConsumer> rest;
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
