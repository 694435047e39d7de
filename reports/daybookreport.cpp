/*
 * Prints the deliveries of a range of days under a header of summed figures and, on request, the
 * stock register's lines after them. showDayBookReport() reads the figures first, then picks a row
 * source and a layout by the same flag and hands both to the preview. The source gives rows in
 * batches by ascending key, and the layout's text boxes are bound to the names that columns()
 * lists, so the column tables at the top tie the two together. Each source works from a snapshot,
 * taken on the first request for rows if not before.
 */
#include "reports/daybookreport.h"

#include "reports/engine/previewwindow.h"
#include "reports/engine/printedvalue.h"
#include "reports/engine/textmeasure.h"
#include "reports/listreportlayout.h"
#include "reports/reportwindows.h"
#include "shell/formhost.h"
#include "store/storeerror.h"
#include "store/ledger.h"
#include "store/ledgerschema.h"
#include "store/values.h"

#include <QDateTime>

namespace cylidex {

namespace {

// The delivery lines' columns: caption, bound column, left edge and width in points.
struct LineColumn
{
    const char *caption;
    const char *field;
    qreal x, width;
};
// A width of 0 stands for the rest of the line: on a content width of 451 points the amount gets
// 451 - 394 = 57. The order here is also the order of the values in DayBookRows::rows(), so a
// column moved or added here must be moved or added there.
constexpr LineColumn lineColumns[] = {
    {"Invoice No", "del_id", 0, 44}, {"Date", "dod", 46, 54},     {"Booking ID", "book_id", 102, 44},
    {"Con No", "con_no", 148, 38},   {"Name", "name", 188, 110},  {"Type", "ctype", 300, 50},
    {"Cylinders", "noc", 352, 40},   {"Amount", "price", 394, 0}};

// The stock register's lines' columns, as the delivery lines'.
constexpr LineColumn stockColumns[] = {
    {"Time", "s_time", 0, 38},           {"Counter", "s_counter", 40, 68},    {"Type", "s_type", 110, 48},
    {"Change", "s_change", 160, 34},     {"Count after", "s_after", 196, 48}, {"Why", "s_why", 246, 112},
    {"Delivery", "s_delivery", 360, 36}, {"Reference", "s_reference", 398, 0}};

constexpr int lineCount = int(std::size(lineColumns));
constexpr int stockColumnCount = int(std::size(stockColumns));

// The row's values with stock lines: the delivery's, the delivery captions,
// the stock captions, the day's heading, the stock line's.
constexpr int deliveryCaptionsAt = lineCount;
// With eight columns in both tables the delivery's values start at 0, its captions at 8, the stock
// captions at 16, the heading is at 24, the stock values start at 25 and a row has 33 values.
// DayBookStockRows::columns() must append its names in this same order.
constexpr int stockCaptionsAt = deliveryCaptionsAt + lineCount;
constexpr int headingAt = stockCaptionsAt + stockColumnCount;
constexpr int stockValuesAt = headingAt + 1;
constexpr int stockRowWidth = stockValuesAt + stockColumnCount;

// Makes names such as dcap0 or scap7. The row source and the layout both build them here, so that
// the caption boxes are bound to names the source has.
QString captionField(const char *prefix, int i)
{
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
}

// Days are split at local midnight, so a line falls under the heading of the day the counter's
// clock showed, in step with the local time that stockValues() prints.
QDate localDay(const QString &at)
{
    return ledgerTimeOf(at).toLocalTime().date();
}

} // namespace

// The parameter is empty after the move, so the deliveries are built from the member, which
// therefore has to be declared before them. Holding the shared pointer keeps the connection open
// for as long as the rows are read.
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

// Passes on the number of deliveries in the range where the caller knew it. Calling this again
// takes a new snapshot; keys() and rows() take one only when there is none yet.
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
    // The caller's bound is exclusive and the one of lines() inclusive: a beforeKey of 500 asks
    // for keys up to 499. afterLast is no real key and is passed on unchanged.
    const qint64 last = beforeKey == afterLast ? afterLast : beforeKey - 1;
    for (DayBookDelivery &d : m_deliveries.lines(fromKey, last, limit)) {
        ReportRow row;
        row.key = d.key;
        row.values = {d.delId, d.dod, d.bookId, d.conNo, d.name, d.ctype, d.noc, d.price};
        out.push_back(std::move(row));
    }
    return out;
}

// The connection is copied, not moved, because three members are built from it. The delivery count
// comes from the figures already read, and the figures are kept for the register's unrecorded
// changes, which snapshot() turns into lines.
DayBookStockRows::DayBookStockRows(std::shared_ptr<Connection> connection, const DayBookFigures &figures)
    : m_connection(connection),
      m_deliveries(connection, figures.from, figures.to, figures.total().deliveries),
      m_lines(*connection, figures.from, figures.to),
      m_figures(figures)
{
}

QStringList DayBookStockRows::columns() const
{
    QStringList names = m_deliveries.columns();
    for (int i = 0; i < lineCount; ++i)
        names << captionField("dcap", i);
    for (int i = 0; i < stockColumnCount; ++i)
        names << captionField("scap", i);
    names << QStringLiteral("s_heading");
    for (const LineColumn &c : stockColumns)
        names << QString::fromLatin1(c.field);
    return names;
}

void DayBookStockRows::snapshot()
{
    m_deliveries.snapshot();
    m_lines.snapshot();
    // Emptied first, or a second snapshot would list the unrecorded changes twice.
    m_pending.clear();
    // What the register has no line of yet: the stock row's difference from
    // its last count, for a range that ends today or later.
    qint64 id = std::max<qint64>(m_lines.lastId(), 0);
    for (const auto &[type, row] : {std::pair{QStringLiteral("Domestic"), m_figures.registerDomestic},
                                    std::pair{QStringLiteral("Commercial"), m_figures.registerCommercial}}) {
        // A type whose stock row is unknown, or whose count has not moved since its last line,
        // gets no extra line.
        if (!row.known || row.unrecorded == 0)
            continue;
        RegisterLineRead l;
        // The made-up lines take the ids after the last real one, which keeps keys ascending. With
        // a last id of 120 and changes in both types, Domestic gets 121 and Commercial 122; with
        // an empty register they get 1 and 2.
        l.rowId = ++id;
        // Dated now, so the line prints under today's heading, behind the lines already recorded.
        l.at = ledgerTimeText(QDateTime::currentDateTime());
        l.ctype = type;
        l.change = row.unrecorded;
        l.countAfter = row.closing;
        l.why = why::foundChanged + QStringLiteral(" (not yet a line of the register)");
        m_pending << l;
    }
    m_snapshot = true;
}

// Gives the values in the order of stockColumns, since rows() copies them by index. A change of 5
// prints as +5 and one of -3 as -3.
QVector<QVariant> DayBookStockRows::stockValues(const RegisterLineRead &l) const
{
    const QDateTime at = ledgerTimeOf(l.at).toLocalTime();
    QString reference = l.reference;
    const QDate dated = QDate::fromString(l.dated, Qt::ISODate);
    // The date goes behind the reference, or stands alone where there is none. Text that is no ISO
    // date leaves the reference as it is.
    if (dated.isValid())
        reference = (reference.isEmpty() ? QString() : reference + QLatin1Char(' ')) + printedDate(dated, printedDateFormat());
    return {at.time().toString(QStringLiteral("HH:mm:ss")),
            l.host + (l.login.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(l.login)),
            l.ctype,
            l.change > 0 ? QStringLiteral("+%1").arg(l.change) : QString::number(l.change),
            QString::number(l.countAfter),
            l.why,
            l.delId,
            reference};
}

QVector<qint64> DayBookStockRows::keys(qint64 afterKey, int limit)
{
    return keysOfRows(afterKey, limit);
}

// Delivery keys lie below stockKeys. Above it a register line with id n owns two keys, stockKeys +
// 2n for a possible day heading and stockKeys + 2n + 1 for the line itself, so id 7 has +14 and
// +15. A batch may therefore begin or end between a heading and its line.
QVector<ReportRow> DayBookStockRows::rows(qint64 fromKey, qint64 beforeKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    QVector<ReportRow> out;
    QVector<QVariant> deliveryCaptions, stockCaptions;
    for (const LineColumn &c : lineColumns)
        deliveryCaptions << QString::fromLatin1(c.caption);
    for (const LineColumn &c : stockColumns)
        stockCaptions << QString::fromLatin1(c.caption);
    if (fromKey < stockKeys) {
        for (ReportRow &row : m_deliveries.rows(fromKey, std::min(beforeKey, stockKeys), limit)) {
            // The resize leaves the stock captions, heading and stock values null, so their boxes
            // print nothing on a delivery row.
            row.values.resize(stockRowWidth);
            for (int i = 0; i < lineCount; ++i)
                row.values[deliveryCaptionsAt + i] = deliveryCaptions[i];
            out.push_back(std::move(row));
        }
        // A full batch, or a bound inside the deliveries, ends here. Otherwise the register's
        // lines fill what is left of the same batch, as out already counts the deliveries.
        if (out.size() >= limit || beforeKey <= stockKeys)
            return out;
        fromKey = stockKeys;
    }
    // Undoes the key scheme: both +14 and +15 give id 7. For +15 the line is read again but its
    // heading, with the lower key, is skipped below.
    const qint64 fromId = (fromKey - stockKeys) / 2;
    // The day a line belongs to is known from the line before it: a line of
    // another day than that one starts its day's page with a heading.
    QDate previousDay;
    // A start below the range's first line is raised to it: with lines from 40 on, a fromId of 0
    // looks for the line before 40.
    const qint64 firstReal = std::max(fromId, m_lines.firstId());
    if (std::optional<RegisterLineRead> before = m_lines.lineBefore(m_lines.firstId() < 0 ? fromId : std::min(firstReal, m_lines.lastId() + 1)))
        previousDay = localDay(before->at);
    QVector<RegisterLineRead> lines = m_lines.lines(fromId, m_lines.lastId(), limit);
    // The made-up lines have the highest ids, so they join only when the real ones have run out. A
    // full set of real lines fills the batch by itself, as each gives at least one row.
    if (lines.size() < limit)
        for (const RegisterLineRead &p : std::as_const(m_pending))
            if (p.rowId >= fromId)
                lines << p;
    for (const RegisterLineRead &l : std::as_const(lines)) {
        const QDate day = localDay(l.at);
        const qint64 headingKey = stockKeys + 2 * l.rowId, lineKey = headingKey + 1;
        // Keys only rise from here on, so neither this line nor a later one can lie before the
        // bound.
        if (headingKey >= beforeKey)
            break;
        // The key test keeps a heading from printing twice when the last batch ended right after
        // it and this one begins with its line.
        if (day != previousDay && headingKey >= fromKey) {
            ReportRow heading;
            heading.key = headingKey;
            // Starting a page here gives the register its own captions: the page header shows the
            // caption values of the page's first row, and a heading row carries the stock captions
            // while its delivery captions stay null.
            heading.newPage = true;
            heading.values.resize(stockRowWidth);
            heading.values[headingAt] = QStringLiteral("Stock register, %1").arg(printedDate(day, printedDateFormat()));
            for (int i = 0; i < stockColumnCount; ++i)
                heading.values[stockCaptionsAt + i] = stockCaptions[i];
            out.push_back(std::move(heading));
            if (out.size() >= limit)
                break;
        }
        // Set even when the heading was skipped, so that the next line of the same day gets none.
        previousDay = day;
        if (lineKey >= beforeKey)
            break;
        if (lineKey >= fromKey) {
            ReportRow row;
            row.key = lineKey;
            row.values.resize(stockRowWidth);
            for (int i = 0; i < stockColumnCount; ++i)
                row.values[stockCaptionsAt + i] = stockCaptions[i];
            const QVector<QVariant> values = stockValues(l);
            for (int i = 0; i < stockColumnCount; ++i)
                row.values[stockValuesAt + i] = values[i];
            out.push_back(std::move(row));
            if (out.size() >= limit)
                break;
        }
    }
    return out;
}

namespace {

// The stock register's table, its note and the day's notes beneath the
// figures, from `y` on; returns where the header goes on.
qreal addRegisterAndNotes(ReportBand &header, const DayBookFigures &f, qreal y, qreal width, int &number)
{
    TextMeasure measure;
    const QFont body = reportFont(QStringLiteral("Arial"), 8.25);
    QFont bold = body;
    bold.setBold(true);
    const qreal line = measure.lineHeight(body);
    // Counts on from the caller's number, taken by reference, so that no two labels of the report
    // share a name.
    const auto next = [&] { return QStringLiteral("Label%1").arg(number++); };
    const qreal firstWidth = 56;
    // Six figure columns share what the caption column leaves: on 451 points, (451 - 56) / 6 is
    // about 65.8. Each cell is drawn 4 points narrower to keep right-aligned figures apart.
    const qreal cell = (width - firstWidth) / 6;
    const auto row = [&](const QString &caption, const QStringList &cells, const QFont &font) {
        header.add(ReportControl::label(next(), QRectF(0, y, firstWidth, line), caption, font));
        for (int c = 0; c < cells.size(); ++c) {
            ReportControl v = ReportControl::label(next(), QRectF(firstWidth + c * cell, y, cell - 4, line), cells[c], font);
            v.alignment = Qt::AlignRight | Qt::AlignTop;
            header.add(v);
        }
        // y is the function's own parameter, caught by reference, so each call places its row
        // below the one before.
        y += line * 1.4;
    };
    row(QStringLiteral("Stock"), {QStringLiteral("Opening"), QStringLiteral("Received"), QStringLiteral("Delivered"), QStringLiteral("Returned"),
                                  QStringLiteral("Adjusted"), QStringLiteral("Closing")},
        bold);
    // y already stands 1.4 lines below the top of the captions, so the rule comes at 1.1 lines,
    // just under their text and clear of the next row.
    header.add(ReportControl::line(QStringLiteral("Line2"), 0, y - line * 0.3, width));
    row(QStringLiteral("Domestic"), registerCells(f.registerDomestic), body);
    row(QStringLiteral("Commercial"), registerCells(f.registerCommercial), body);
    const QString note = registerNotes(f);
    // The note has room for two lines of text; without one no gap is left.
    if (!note.isEmpty()) {
        header.add(ReportControl::label(next(), QRectF(0, y, width, line * 2), note, body));
        y += line * 2.4;
    }
    y += line * 0.5;
    QStringList changes;
    const QString format = printedDateFormat();
    constexpr int printedChanges = 20;
    for (const RateChangeLine &c : f.rateChanges.mid(0, printedChanges))
        changes << rateChangeText(c, printedDate(c.at.date(), format) + QLatin1Char(' ') + c.at.time().toString(QStringLiteral("HH:mm")));
    // With 25 changes 20 are printed and this line follows. It also follows a shorter list when
    // the figures themselves were cut off.
    if (f.rateChanges.size() > printedChanges || f.moreRateChanges)
        changes << QStringLiteral("and more changes (View > Edit Log lists them all)");
    const std::pair<QString, QString> notes[] = {
        {QStringLiteral("Invoices"), invoicesText(f)},
        {QStringLiteral("Bookings cancelled"), QString::number(f.bookingsCancelled)},
        {QStringLiteral("Consumers added"), QString::number(f.consumersAdded)},
        {QStringLiteral("Rates"), ratesText(f)}};
    for (const auto &[caption, text] : notes) {
        header.add(ReportControl::label(next(), QRectF(0, y, 110, line), caption, bold));
        header.add(ReportControl::label(next(), QRectF(114, y, width - 114, line), text, body));
        y += line * 1.3;
    }
    // These lines have no caption and continue the text column under Rates, which is why Rates
    // must stay the last of the notes.
    for (const QString &c : std::as_const(changes)) {
        header.add(ReportControl::label(next(), QRectF(114, y, width - 114, line), c, body));
        y += line * 1.3;
    }
    return y;
}

} // namespace

// Builds the layout for one of the two row sources. With stock lines it binds caption, heading and
// register fields that only DayBookStockRows has, so the flag must match the source the rows come
// from.
ReportDefinition dayBookDefinition(const DayBookFigures &f, bool withStockLines)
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
    // One counter names the labels of the report header, the register part and the page captions,
    // in the order they are added.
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
    // Five columns here against the register's six, so on 451 points each gets (451 - 56) / 5 = 79
    // and the two tables do not line up.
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
    // The amount before tax is scaled from hundredths of a rupee to the money unit that
    // moneyText() takes; tax and amount are in that unit already.
    for (const auto &[caption, l] : lines)
        row(caption,
            {QString::number(l.deliveries), QString::number(l.cylinders), moneyText(l.beforeTax * (moneyPerRupee / 100)),
             moneyText(l.tax()), moneyText(l.amount)},
            caption == QLatin1String("Total") ? bold : body);
    y += line * 0.5;
    const QString counted = QStringLiteral("%1 (%2 cylinders)");
    const std::pair<QString, QString> notes[] = {
        {QStringLiteral("Bookings taken"), counted.arg(f.bookingsTaken).arg(f.bookingsTakenCylinders)},
        {QStringLiteral("Open bookings now"), counted.arg(f.openBookings).arg(f.openBookingsCylinders)}};
    for (const auto &[caption, text] : notes) {
        header.add(ReportControl::label(next(), QRectF(0, y, 110, line), caption, bold));
        header.add(ReportControl::label(next(), QRectF(114, y, width - 114, line), text, body));
        y += line * 1.3;
    }
    header.add(ReportControl::label(next(), QRectF(0, y, width, line),
                                    QStringLiteral("A delivery counts under its consumer's cylinder type as stored now."), body));
    y += line * 2;
    y = addRegisterAndNotes(header, f, y, width, number);
    // The height is set last, from where the register and notes ended, as their length varies with
    // the note and the number of rate changes.
    header.setHeight(y + line);

    ReportBand &captions = r.pageHeader();
    ReportBand &detail = r.detail();
    for (int i = 0; i < lineCount; ++i) {
        const LineColumn &c = lineColumns[i];
        // The amount takes the rest of the line.
        const qreal w = c.width == 0 ? width - c.x : c.width;
        // With stock lines a page's captions are those of its first line's section.
        if (withStockLines)
            captions.add(ReportControl::textBox(next(), QRectF(c.x, 0, w, line), captionField("dcap", i), body));
        else
            captions.add(ReportControl::label(next(), QRectF(c.x, 0, w, line), QString::fromLatin1(c.caption), body));
        detail.add(ReportControl::textBox(QStringLiteral("txt") + QString::fromLatin1(c.field), QRectF(c.x, 0, w, line),
                                          QString::fromLatin1(c.field), body));
    }
    // The stock boxes lie over the delivery boxes at the same height. They do not print over each
    // other because a row fills the values of one section and leaves the other's null.
    if (withStockLines) {
        for (int i = 0; i < stockColumnCount; ++i) {
            const LineColumn &c = stockColumns[i];
            const qreal w = c.width == 0 ? width - c.x : c.width;
            captions.add(ReportControl::textBox(next(), QRectF(c.x, 0, w, line), captionField("scap", i), body));
            detail.add(ReportControl::textBox(QStringLiteral("txt") + QString::fromLatin1(c.field), QRectF(c.x, 0, w, line),
                                              QString::fromLatin1(c.field), body));
        }
        // Spans the whole width over both sets of columns, and has a value only in a day's heading
        // row.
        detail.add(ReportControl::textBox(QStringLiteral("txts_heading"), QRectF(0, 0, width, line), QStringLiteral("s_heading"), bold));
    }
    captions.setHeight(line * 1.6);
    detail.setHeight(line * 1.5);
    addPageFooter(r);
    return r;
}

QWidget *showDayBookReport(QDate from, QDate to, FormContext &context, bool withStockLines)
{
    std::shared_ptr<RowSource> rows;
    DayBookFigures figures;
    try {
        // A connection of the report's own that lives as long as its window.
        auto connection = std::make_shared<Connection>(context.dataSource);
        connection->open();
        // Read before the rows are made: both sources take the delivery count from the figures,
        // and the stock rows also the unrecorded changes.
        figures = readDayBookFigures(*connection, from, to);
        if (withStockLines)
            rows = std::make_shared<DayBookStockRows>(connection, figures);
        else
            rows = std::make_shared<DayBookRows>(connection, from, to, figures.total().deliveries);
    } catch (const StoreError &e) {
        // A failure to connect or to read the figures ends here with no window, so a caller must
        // expect a null result.
        context.fatal(e.text());
        return nullptr;
    }
    return showPreview(dayBookDefinition(figures, withStockLines), std::move(rows), context);
}

} // namespace cylidex
