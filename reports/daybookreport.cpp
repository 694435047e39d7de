#include "reports/daybookreport.h"

#include "reports/engine/previewwindow.h"
#include "reports/engine/printedvalue.h"
#include "reports/engine/reportcommand.h"
#include "reports/engine/textmeasure.h"
#include "reports/reportfactory.h"
#include "shell/formhost.h"
#include "store/schemacheck.h"
#include "store/storeerror.h"
#include "store/textread.h"

#include <QSqlQuery>

namespace cylidex {

namespace {

// About the rows a page reads. Along the row identity a page of a range that
// holds n of the table's N deliveries reads about page * N / n rows; through
// the date index and sorted, n. The fewer wins.
constexpr double pageRows = 64;

// The delivery lines' columns: caption, bound column, left edge and width in points.
struct LineColumn
{
    const char *caption;
    const char *field;
    qreal x, width;
};
constexpr LineColumn lineColumns[] = {
    {"Invoice No", "del_id", 0, 44}, {"Date", "dod", 46, 54},     {"Booking ID", "book_id", 102, 44},
    {"Con No", "con_no", 148, 38},   {"Name", "name", 188, 110},  {"Type", "ctype", 300, 50},
    {"Cylinders", "noc", 352, 40},   {"Amount", "price", 394, 0}};

} // namespace

DayBookRows::DayBookRows(std::shared_ptr<Connection> connection, QDate from, QDate to, std::optional<qint64> inRange)
    : m_connection(std::move(connection)),
      m_from(boundDate(m_connection->backend(), from)),
      m_to(boundDate(m_connection->backend(), to)),
      m_inRange(inRange)
{
}

QStringList DayBookRows::columns() const
{
    QStringList names;
    for (const LineColumn &c : lineColumns)
        names << QString::fromLatin1(c.field);
    return names;
}

void DayBookRows::snapshot()
{
    m_lastKey = beforeFirst;
    const QVariant last = m_connection->scalar(QStringLiteral("SELECT MAX(\"row_id\") FROM \"delivery\""));
    if (last.isValid() && !last.isNull())
        m_lastKey = last.toLongLong();
    const qint64 inRange = m_inRange ? *m_inRange
                                     : m_connection->scalar(QStringLiteral("SELECT COUNT(*) FROM \"delivery\" WHERE \"dod\" >= ? AND \"dod\" <= ?"),
                                                            {m_from, m_to})
                                           .toLongLong();
    // The row identities of a table without gaps number its rows.
    m_dense = m_lastKey > 0 && double(inRange) * double(inRange) >= pageRows * double(m_lastKey);
    m_dateIndex = m_connection->backend() == Backend::SQLite
                  && indexExists(*m_connection, QStringLiteral("delivery_dod"));
    m_snapshot = true;
}

QString DayBookRows::rangeFrom() const
{
    // SQLite has no statistics of the dates: a dense range is read along the
    // row identity, which finds a page's rows among the first few hundred,
    // a sparse one through the date index, sorted. PostgreSQL chooses by its
    // statistics.
    if (m_connection->backend() != Backend::SQLite)
        return QStringLiteral("\"delivery\" d");
    if (m_dense)
        return QStringLiteral("\"delivery\" d NOT INDEXED");
    return m_dateIndex ? QStringLiteral("\"delivery\" d INDEXED BY \"delivery_dod\"") : QStringLiteral("\"delivery\" d");
}

QVector<qint64> DayBookRows::keys(qint64 afterKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    QVector<qint64> out;
    if (afterKey >= m_lastKey || limit <= 0)
        return out;
    QSqlQuery &q = m_connection->prepared(
        QStringLiteral("SELECT d.\"row_id\" FROM %1 WHERE d.\"dod\" >= ? AND d.\"dod\" <= ? AND d.\"row_id\" > ? "
                       "ORDER BY d.\"row_id\" LIMIT ?")
            .arg(rangeFrom()));
    q.bindValue(0, m_from);
    q.bindValue(1, m_to);
    q.bindValue(2, qlonglong(afterKey));
    q.bindValue(3, qlonglong(limit));
    return keysUpTo(*m_connection, q, m_lastKey, limit);
}

QVector<ReportRow> DayBookRows::rows(qint64 fromKey, qint64 beforeKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    QVector<ReportRow> out;
    const qint64 last = std::min(m_lastKey, beforeKey == afterLast ? afterLast : beforeKey - 1);
    if (fromKey > last || limit <= 0)
        return out;
    // The consumer of a delivery is the first consumer row of its number.
    QSqlQuery &q = m_connection->prepared(
        QStringLiteral(
            "SELECT d.\"del_id\", d.\"dod\", d.\"book_id\", d.\"con_no\", "
            "COALESCE(c.\"fname\", '') || ' ' || COALESCE(c.\"lname\", ''), c.\"ctype\", d.\"noc\", d.\"price\", "
            "d.\"row_id\", c.\"row_id\" FROM %1 LEFT JOIN \"consumer\" c ON c.\"row_id\" = "
            "(SELECT MIN(e.\"row_id\") FROM \"consumer\" e WHERE e.\"con_no\" = d.\"con_no\") "
            "WHERE d.\"dod\" >= ? AND d.\"dod\" <= ? AND d.\"row_id\" >= ? ORDER BY d.\"row_id\" LIMIT ?")
            .arg(rangeFrom()));
    q.bindValue(0, m_from);
    q.bindValue(1, m_to);
    q.bindValue(2, qlonglong(fromKey));
    q.bindValue(3, qlonglong(limit));
    m_connection->exec(q);
    while (q.next()) {
        const qint64 key = q.value(8).toLongLong();
        if (key > last)
            break;
        ReportRow row;
        row.key = key;
        for (int i = 0; i < 8; ++i) {
            QVariant v = q.value(i);
            if (i == 1 && v.typeId() != QMetaType::QDate && !v.isNull()) {
                const QDate d = QDate::fromString(v.toString().left(10), QStringLiteral("yyyy-MM-dd"));
                if (d.isValid())
                    v = d;
            }
            if (i == 4 && q.value(9).isNull())
                v = QVariant(); // no consumer of that number
            row.values << v;
        }
        out.push_back(std::move(row));
    }
    m_connection->finish(q);
    return out;
}

ReportDefinition dayBookDefinition(const DayBookFigures &f)
{
    ReportDefinition r(QStringLiteral("DayBookReport"), QStringLiteral("Day Book"));
    const QFont body = r.defaultFont();
    QFont bold = body;
    bold.setBold(true);
    const qreal width = r.contentRect().width();
    TextMeasure measure;
    const qreal line = measure.lineHeight(body);
    int number = 1;
    const auto next = [&] { return QStringLiteral("Label%1").arg(number++); };

    ReportBand &header = r.reportHeader();
    const QFont titleFont = reportFont(QStringLiteral("Arial"), 14.25, true, true);
    ReportControl title = ReportControl::label(next(), QRectF(0, 0, width, measure.lineHeight(titleFont)),
                                               QStringLiteral("Day Book"), titleFont);
    title.alignment = Qt::AlignHCenter | Qt::AlignTop;
    header.add(title);
    qreal y = title.rect.height() + 4;
    const QString format = printedDateFormat();
    ReportControl range = ReportControl::label(
        next(), QRectF(0, y, width, line),
        QStringLiteral("From %1 to %2").arg(printedDate(f.from, format), printedDate(f.to, format)), body);
    range.alignment = Qt::AlignHCenter | Qt::AlignTop;
    header.add(range);
    y += line * 2;

    // The figures' table: a caption column, then five right-aligned columns.
    const qreal firstWidth = 56;
    const qreal cell = (width - firstWidth) / 5;
    const auto row = [&](const QString &caption, const QStringList &cells, const QFont &font) {
        header.add(ReportControl::label(next(), QRectF(0, y, firstWidth, line), caption, font));
        for (int c = 0; c < cells.size(); ++c) {
            ReportControl v = ReportControl::label(next(), QRectF(firstWidth + c * cell, y, cell - 4, line), cells[c], font);
            v.alignment = Qt::AlignRight | Qt::AlignTop;
            header.add(v);
        }
        y += line * 1.4;
    };
    row(QString(), {QStringLiteral("Deliveries"), QStringLiteral("Cylinders"), QStringLiteral("Amount before tax"),
                    QStringLiteral("Tax"), QStringLiteral("Amount")},
        bold);
    header.add(ReportControl::line(QStringLiteral("Line1"), 0, y - line * 0.3, width));
    const std::pair<QString, DayBookLine> lines[] = {
        {QStringLiteral("Domestic"), f.domestic}, {QStringLiteral("Commercial"), f.commercial}, {QStringLiteral("Total"), f.total()}};
    for (const auto &[caption, l] : lines)
        row(caption,
            {QString::number(l.deliveries), QString::number(l.cylinders), moneyText(l.beforeTax * (moneyPerRupee / 100)),
             moneyText(l.tax()), moneyText(l.amount)},
            caption == QLatin1String("Total") ? bold : body);
    y += line * 0.5;
    const QString counted = QStringLiteral("%1 (%2 cylinders)");
    const std::pair<QString, QString> notes[] = {
        {QStringLiteral("Bookings taken"), counted.arg(f.bookingsTaken).arg(f.bookingsTakenCylinders)},
        {QStringLiteral("Open bookings now"), counted.arg(f.openBookings).arg(f.openBookingsCylinders)},
        {QStringLiteral("Stock now"), f.hasStock ? QStringLiteral("Domestic %1, Commercial %2")
                                                       .arg(displayText(f.stockDomestic), displayText(f.stockCommercial))
                                                 : QStringLiteral("no stock row")}};
    for (const auto &[caption, text] : notes) {
        header.add(ReportControl::label(next(), QRectF(0, y, 110, line), caption, bold));
        header.add(ReportControl::label(next(), QRectF(114, y, width - 114, line), text, body));
        y += line * 1.3;
    }
    header.add(ReportControl::label(next(), QRectF(0, y, width, line),
                                    QStringLiteral("A delivery counts under its consumer's cylinder type as stored now."), body));
    header.setHeight(y + line * 2);

    ReportBand &captions = r.pageHeader();
    ReportBand &detail = r.detail();
    for (const LineColumn &c : lineColumns) {
        // The amount takes the rest of the line.
        const qreal w = QLatin1String(c.field) == QLatin1String("price") ? width - c.x : c.width;
        captions.add(ReportControl::label(next(), QRectF(c.x, 0, w, line), QString::fromLatin1(c.caption), body));
        detail.add(ReportControl::textBox(QStringLiteral("txt") + QString::fromLatin1(c.field), QRectF(c.x, 0, w, line),
                                          QString::fromLatin1(c.field), body));
    }
    captions.setHeight(line * 1.6);
    detail.setHeight(line * 1.5);
    return r;
}

QWidget *showDayBookReport(QDate from, QDate to, FormContext &context)
{
    std::shared_ptr<DayBookRows> rows;
    DayBookFigures figures;
    try {
        // A connection of the report's own that lives as long as its window.
        auto connection = std::make_shared<Connection>(context.dataSource);
        connection->open();
        figures = readDayBookFigures(*connection, from, to);
        rows = std::make_shared<DayBookRows>(connection, from, to, figures.total().deliveries);
    } catch (const StoreError &e) {
        context.fatal(e.text());
        return nullptr;
    }
    return showPreview(dayBookDefinition(figures), std::move(rows), context);
}

} // namespace cylidex
