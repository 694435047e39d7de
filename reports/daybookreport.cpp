#include "reports/daybookreport.h"

#include "reports/engine/previewwindow.h"
#include "reports/engine/printedvalue.h"
#include "reports/engine/textmeasure.h"
#include "reports/listreportlayout.h"
#include "reports/reportwindows.h"
#include "shell/formhost.h"
#include "store/storeerror.h"
#include "store/values.h"

namespace cylidex {

namespace {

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
    : m_connection(std::move(connection)), m_deliveries(*m_connection, from, to), m_inRange(inRange)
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
    m_deliveries.snapshot(m_inRange);
    m_snapshot = true;
}

QVector<qint64> DayBookRows::keys(qint64 afterKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    return m_deliveries.keys(afterKey, limit);
}

QVector<ReportRow> DayBookRows::rows(qint64 fromKey, qint64 beforeKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    QVector<ReportRow> out;
    const qint64 last = beforeKey == afterLast ? afterLast : beforeKey - 1;
    for (DayBookDelivery &d : m_deliveries.lines(fromKey, last, limit)) {
        ReportRow row;
        row.key = d.key;
        row.values = {d.delId, d.dod, d.bookId, d.conNo, d.name, d.ctype, d.noc, d.price};
        out.push_back(std::move(row));
    }
    return out;
}

ReportDefinition dayBookDefinition(const DayBookFigures &f)
{
    ReportDefinition r(QStringLiteral("DayBookReport"), QStringLiteral("Day Book"));
    r.setFileName(f.from == f.to ? QStringLiteral("Day Book %1").arg(dateText(f.from))
                                 : QStringLiteral("Day Book %1 to %2").arg(dateText(f.from), dateText(f.to)));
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
    addPageFooter(r);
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
