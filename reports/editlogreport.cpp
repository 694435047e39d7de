/*
 * Feeds and lays out the printed edit log. showEditLogReport opens a connection, wraps it in an
 * EditLogRows and hands it with the layout of editLogDefinition to the preview. A row's key is
 * computed by counting rows from the start of the log, so rows() picks a saved cursor and
 * generate() walks forward from it, saving further cursors on the way. This works only while the
 * log looks the same on every pass, which is why snapshot() fixes its last row before anything is
 * read.
 */
#include "reports/editlogreport.h"

#include "reports/engine/previewwindow.h"
#include "reports/engine/printedvalue.h"
#include "reports/listreportlayout.h"
#include "reports/reportwindows.h"
#include "store/ledger.h"
#include "store/storeerror.h"
#include "store/values.h"

#include <QDateTime>
#include <QPageLayout>

namespace cylidex {

namespace {

// Log lines read at a time.
constexpr int lineBlock = 200;

} // namespace

EditLogRows::EditLogRows(std::shared_ptr<Connection> connection, EditLogFilter filter)
    : m_connection(std::move(connection)), m_filter(std::move(filter))
{
}

QStringList EditLogRows::columns() const
{
    // The order here is the order of row.values in generate(), and the names are those the boxes
    // in editLogDefinition are bound to; change all three together.
    return {QStringLiteral("at"), QStringLiteral("counter"), QStringLiteral("action"), QStringLiteral("table"),
            QStringLiteral("number"), QStringLiteral("column"), QStringLiteral("before"), QStringLiteral("after")};
}

void EditLogRows::snapshot()
{
    // Every later range read is bounded by this row. As the log runs newest first, a line let in
    // afterwards would push all the others to new places.
    m_lastRow = EditLogReads(*m_connection).lastRow();
    // Marks of an earlier snapshot may point at places that have since shifted. The mark at 0 is
    // put back at once because generate() calls lastKey() and rows() steps back from upperBound(),
    // and both need at least one entry.
    m_marks.clear();
    m_marks.insert(0, Cursor{});
    m_snapshot = true;
}

void EditLogRows::generate(Cursor &c, qint64 from, qint64 until, int limit, QVector<ReportRow> *out)
{
    EditLogReads reads(*m_connection);
    const QString format = printedDateFormat();
    int made = 0;
    while (!c.done && c.position < until && made < limit) {
        const QList<EditLogLine> block = reads.range(m_filter, c.after, lineBlock, m_lastRow);
        for (const EditLogLine &l : block) {
            // A block usually reaches past what was asked for; leaving here without setting done
            // is harmless, since rows() works on its own cursor.
            if (c.position >= until || made >= limit)
                return;
            // Marks stand where a line starts, one every few hundred rows.
            if (c.position - m_marks.lastKey() >= markEvery)
                m_marks.insert(c.position, c);
            const std::vector<EditLogPart> parts = editLogParts(l.changes);
            // A line without parts still takes one place and prints with its last five columns
            // empty. The count has to come out the same on every pass, or the saved marks would no
            // longer fit.
            const qint64 count = parts.empty() ? 1 : qint64(parts.size());
            // Lines wholly before `from` are only counted, not formatted. With from = 257, a line
            // at 254 with five parts covers 254 to 258, so it is entered and its first three rows
            // are skipped below.
            if (out && c.position + count > from) {
                const QDateTime at = ledgerTimeOf(l.key.at).toLocalTime();
                const QString when = printedDate(at.date(), format) + QLatin1Char(' ') + at.time().toString(QStringLiteral("HH:mm:ss"));
                const QString counter = counterText(l.host, l.login);
                for (qint64 i = 0; i < count; ++i) {
                    const qint64 position = c.position + i;
                    if (position < from || position >= until || made >= limit)
                        continue;
                    ReportRow row;
                    row.key = position;
                    if (parts.empty()) {
                        row.values = {when, counter, l.action, QVariant(), QVariant(), QVariant(), QVariant(), QVariant()};
                    } else {
                        const EditLogPart &p = parts[size_t(i)];
                        row.values = {when, counter, l.action, p.table, p.number, p.column, p.before, p.after};
                    }
                    out->push_back(std::move(row));
                    ++made;
                }
            }
            // Place and key move on together, so a mark set at the next line resumes right after
            // this one. In the example that line starts at 259 and gets a mark, being at least 256
            // past the mark at 0.
            c.position += count;
            c.after = l.key;
        }
        // A short block means the log is exhausted. When the last block holds exactly 200 lines,
        // one more read comes back empty and ends the loop.
        if (block.size() < lineBlock)
            c.done = true;
    }
}

QVector<qint64> EditLogRows::keys(qint64 afterKey, int limit)
{
    return keysOfRows(afterKey, limit);
}

QVector<ReportRow> EditLogRows::rows(qint64 fromKey, qint64 beforeKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    QVector<ReportRow> out;
    const qint64 from = std::max<qint64>(fromKey, 0);
    if (limit <= 0 || from >= beforeKey)
        return out;
    // From the nearest known line start at or before the first row asked for.
    auto it = m_marks.upperBound(from);
    // Stepping back cannot leave the map, because `from` is at least 0 and a mark stands at 0. The
    // cursor is then copied, so the walk does not alter the stored mark.
    --it;
    Cursor c = it.value();
    generate(c, from, beforeKey, limit, &out);
    return out;
}

ReportDefinition editLogDefinition(const EditLogFilter &filter)
{
    ReportDefinition r(QStringLiteral("EditLogReport"), QStringLiteral("Edit Log"));
    QString name = filter.from == filter.to ? QStringLiteral("Edit Log %1").arg(dateText(filter.from))
                                            : QStringLiteral("Edit Log %1 to %2").arg(dateText(filter.from), dateText(filter.to));
    if (filter.number)
        name += QStringLiteral(" number %1").arg(*filter.number);
    r.setFileName(name);
    // A4 on its side is 842 points wide, which leaves 770 between the margins; the last column
    // below ends at 612 + 157 = 769, so widening one column means narrowing another.
    r.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    const QString format = printedDateFormat();
    QString title = QStringLiteral("Edit Log from %1 to %2").arg(printedDate(filter.from, format), printedDate(filter.to, format));
    if (filter.number)
        title += QStringLiteral(", number %1").arg(*filter.number);
    using B = ListColumn::Box;
    layOutListReport(r, QStringLiteral("Label1"), title, 12,
                     {
                         {QStringLiteral("When"), 0, 96, {B{QStringLiteral("txtat"), QStringLiteral("at")}}},
                         {QStringLiteral("Counter"), 100, 96, {B{QStringLiteral("txtcounter"), QStringLiteral("counter")}}},
                         {QStringLiteral("Action"), 200, 80, {B{QStringLiteral("txtaction"), QStringLiteral("action")}}},
                         {QStringLiteral("Table"), 284, 56, {B{QStringLiteral("txttable"), QStringLiteral("table")}}},
                         {QStringLiteral("Number"), 344, 44, {B{QStringLiteral("txtnumber"), QStringLiteral("number")}}},
                         {QStringLiteral("Column"), 392, 60, {B{QStringLiteral("txtcolumn"), QStringLiteral("column")}}},
                         {QStringLiteral("Before"), 456, 152, {B{QStringLiteral("txtbefore"), QStringLiteral("before")}}},
                         {QStringLiteral("After"), 612, 157, {B{QStringLiteral("txtafter"), QStringLiteral("after")}}},
                     });
    return r;
}

QWidget *showEditLogReport(const EditLogFilter &filter, FormContext &context)
{
    // Declared outside the try block so that it outlives it; the row source shares ownership of
    // the connection and keeps it open for the preview's later reads.
    std::shared_ptr<EditLogRows> rows;
    try {
        auto connection = std::make_shared<Connection>(context.dataSource);
        connection->open();
        rows = std::make_shared<EditLogRows>(connection, filter);
    } catch (const StoreError &e) {
        context.fatal(e.text());
        return nullptr;
    }
    return showPreview(editLogDefinition(filter), std::move(rows), context);
}

} // namespace cylidex
