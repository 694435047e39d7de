/*
 * Turns the open bookings into numbered report lines and shows them in a preview. The lines come
 * from a state machine that only runs forward: a Cursor holds the place, the open group and the
 * running totals, and generate() moves it one line at a time. To reach any line, rows() copies the
 * nearest earlier cursor from m_marks, runs it silently up to the line asked for and then collects
 * lines. The marks belong to one snapshot and are thrown away when the next is taken.
 */
#include "reports/runsheet.h"

#include "reports/engine/previewwindow.h"
#include "reports/engine/printedvalue.h"
#include "reports/engine/textmeasure.h"
#include "reports/listreportlayout.h"
#include "reports/reportwindows.h"
#include "store/storeerror.h"
#include "store/values.h"

#include <QLocale>
#include <QPageLayout>

namespace cylidex {

namespace {

// These are indexes into a row's values and must keep the order of the names in columns();
// FieldCount sizes the vector.
enum Field { Group, BookId, Dob, Days, ConNo, Name, Address, Pin, Phone, Ctype, Noc, Continued, FieldCount };

// Bookings read at a time.
constexpr int bookingBlock = 200;

QString groupCaption(bool noPin, const QString &pin)
{
    return noPin ? QStringLiteral("No pin code") : QStringLiteral("Pin Code %1").arg(pin);
}

QString bookings(qint64 n)
{
    return QStringLiteral("%1 booking%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

RunSheetRows::RunSheetRows(std::shared_ptr<Connection> connection, QString pin, QDate today)
    : m_connection(std::move(connection)), m_pin(std::move(pin)), m_today(today)
{
}

QStringList RunSheetRows::columns() const
{
    return {QStringLiteral("group"),   QStringLiteral("book_id"), QStringLiteral("dob"),   QStringLiteral("days"),
            QStringLiteral("con_no"),  QStringLiteral("name"),    QStringLiteral("address"), QStringLiteral("pin"),
            QStringLiteral("phone"),   QStringLiteral("ctype"),   QStringLiteral("noc"),   QStringLiteral("continued")};
}

void RunSheetRows::snapshot()
{
    // This bound goes into every later read, so that bookings added after the snapshot do not
    // shift the lines already numbered.
    m_lastRow = PendingBookings(*m_connection).lastBookingRow();
    m_marks.clear();
    // The mark at 0 must be there: rows() steps back from the first mark past its target and
    // relies on finding one.
    m_marks.insert(0, Cursor{});
    m_snapshot = true;
}

ReportRow RunSheetRows::line(qint64 position, const QVector<QVariant> &values) const
{
    ReportRow row;
    row.key = position;
    row.values = values;
    return row;
}

void RunSheetRows::generate(Cursor &c, qint64 until, int limit, QVector<ReportRow> *out)
{
    PendingBookings pending(*m_connection);
    QList<PendingBooking> block;
    qsizetype next = 0;
    bool blockRead = false;
    int made = 0;
    while (!c.done && c.position < until && (!out || made < limit)) {
        // The copy is taken before the line is made, so a mark describes the state in which its
        // own line begins.
        if (c.position % markEvery == 0 && !m_marks.contains(c.position))
            m_marks.insert(c.position, c);
        // A block shorter than 200 means the bookings have run out, so nothing more is read. After
        // exactly 200 another read follows, which may come back empty.
        if (next >= block.size() && !(blockRead && block.size() < bookingBlock)) {
            PendingRead reading(*m_connection);
            block = pending.range(m_pin, c.after, bookingBlock, m_lastRow);
            next = 0;
            blockRead = true;
        }
        const PendingBooking *b = next < block.size() ? &block[next] : nullptr;
        QVector<QVariant> v(FieldCount);
        if (c.inGroup) {
            // In the group without a pin code the pin's text is not compared, so whatever it
            // holds, such bookings stay together.
            if (b && b->key.noPin == c.groupNoPin && (c.groupNoPin || b->pin == c.groupPin)) {
                const QString name = b->lname.isEmpty() ? b->fname : b->fname + QLatin1Char(' ') + b->lname;
                const QString address = b->aline2.isEmpty() ? b->aline1 : b->aline1 + QStringLiteral(", ") + b->aline2;
                v[BookId] = b->bookId;
                v[Dob] = b->dob;
                // The days stay blank when the booking's date is not a real date; a booking made
                // three days before m_today shows 3.
                if (b->dob.typeId() == QMetaType::QDate)
                    v[Days] = QVariant(qlonglong(b->dob.toDate().daysTo(m_today)));
                v[ConNo] = b->conNo;
                v[Name] = name;
                v[Address] = address;
                v[Pin] = b->pin;
                v[Phone] = b->phone;
                // The crew must not call on a consumer the office has struck off.
                v[Ctype] = b->consumerGone() ? QStringLiteral("Deleted") : b->ctype;
                v[Noc] = b->noc;
                v[Continued] = groupCaption(c.groupNoPin, c.groupPin) + QStringLiteral(" (continued)");
                ++c.groupBookings;
                c.groupCylinders += qint64(numberOf(b->noc));
                ++c.allBookings;
                c.allCylinders += qint64(numberOf(b->noc));
                // The cursor moves past the booking in the same turn as it is counted, so a
                // resumed cursor neither skips it nor counts it twice.
                c.after = b->key;
                ++next;
            } else {
                // The booking at hand, if there is one, belongs to the next group. It is not taken
                // here, and the next turn opens its heading with it.
                v[Group] = QStringLiteral("%1: %2")
                               .arg(c.groupNoPin ? QStringLiteral("Total without a pin code")
                                                 : QStringLiteral("Total for Pin Code %1").arg(c.groupPin),
                                    bookings(c.groupBookings));
                v[Noc] = QVariant(qlonglong(c.groupCylinders));
                v[Continued] = groupCaption(c.groupNoPin, c.groupPin) + QStringLiteral(" (continued)");
                c.inGroup = false;
            }
        } else if (b) {
            // The heading takes no booking either, and it leaves Continued empty because a page
            // that starts with it needs no repeated heading.
            c.inGroup = true;
            c.groupNoPin = b->key.noPin;
            c.groupPin = b->key.noPin ? QString() : b->pin;
            c.groupBookings = c.groupCylinders = 0;
            v[Group] = groupCaption(c.groupNoPin, c.groupPin);
        } else if (!c.totalled) {
            // The last line: every booking of the sheet and its cylinders.
            v[Group] = QStringLiteral("Grand total: %1").arg(bookings(c.allBookings));
            // With no open bookings this is the sheet's only line, "Grand total: 0 bookings" with
            // 0 cylinders.
            v[Noc] = QVariant(qlonglong(c.allCylinders));
            c.totalled = true;
        } else {
            // The place is not advanced here, so a finished cursor's position equals the number of
            // lines.
            c.done = true;
            break;
        }
        if (out) {
            out->push_back(line(c.position, v));
            ++made;
        }
        ++c.position;
    }
}

QVector<qint64> RunSheetRows::keys(qint64 afterKey, int limit)
{
    return keysOfRows(afterKey, limit);
}

QVector<ReportRow> RunSheetRows::rows(qint64 fromKey, qint64 beforeKey, int limit)
{
    if (!m_snapshot)
        snapshot();
    QVector<ReportRow> out;
    const qint64 from = std::max<qint64>(fromKey, 0);
    if (limit <= 0 || from >= beforeKey)
        return out;
    // From the nearest known place at or before the first line asked for.
    auto it = m_marks.upperBound(from);
    --it;
    Cursor c = it.value();
    generate(c, from, std::numeric_limits<int>::max(), nullptr);
    // The sheet ended at or before the line asked for, so there is nothing to return.
    if (c.position != from || c.done)
        return out;
    // This is stored before the next call moves the cursor on, so that reading the same page again
    // needs no lines run through.
    if (!m_marks.contains(from))
        m_marks.insert(from, c);
    generate(c, beforeKey, limit, &out);
    // The next read usually starts where this one ended.
    if (!c.done && !m_marks.contains(c.position))
        m_marks.insert(c.position, c);
    return out;
}

ReportDefinition runsheetDefinition(const QString &pin, QDate today)
{
    const QString title = pin.isEmpty() ? QStringLiteral("Pending Deliveries") : QStringLiteral("Pending Deliveries, Pin Code %1").arg(pin);
    ReportDefinition r(QStringLiteral("Runsheet"), QStringLiteral("Pending Deliveries"));
    r.setFileName(pin.isEmpty() ? QStringLiteral("Run Sheet %1").arg(dateText(today))
                                : QStringLiteral("Run Sheet %1 %2").arg(pin, dateText(today)));
    // The paper is about 842 points wide, which leaves some 770 inside the margins; the last
    // column ends at 768.
    r.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(36, 36, 36, 36), QPageLayout::Point));
    using B = ListColumn::Box;
    // The group text and the booking's number share one spot, as a line fills only one of them.
    // The group box is 670 wide to run across the other columns, yet ends before the cylinders at
    // 702, where the totals print.
    layOutListReport(r, QStringLiteral("Label1"),
                     QStringLiteral("%1 as on %2").arg(title, printedDate(today, printedDateFormat())), 12,
                     {
                         {QStringLiteral("Booking ID"), 0, 52,
                          {B{QStringLiteral("txtgroup"), QStringLiteral("group"), 0, 670}, B{QStringLiteral("txtbook_id"), QStringLiteral("book_id")}}},
                         {QStringLiteral("Date"), 58, 62, {B{QStringLiteral("txtdob"), QStringLiteral("dob")}}},
                         {QStringLiteral("Days waiting"), 126, 50, {B{QStringLiteral("txtdays"), QStringLiteral("days")}}},
                         {QStringLiteral("Con No"), 182, 48, {B{QStringLiteral("txtcon_no"), QStringLiteral("con_no")}}},
                         {QStringLiteral("Name"), 236, 110, {B{QStringLiteral("txtname"), QStringLiteral("name")}}},
                         {QStringLiteral("Address"), 352, 150, {B{QStringLiteral("txtaddress"), QStringLiteral("address")}}},
                         {QStringLiteral("Pin Code"), 508, 44, {B{QStringLiteral("txtpin"), QStringLiteral("pin")}}},
                         {QStringLiteral("Phone"), 558, 70, {B{QStringLiteral("txtphone"), QStringLiteral("phone")}}},
                         {QStringLiteral("Type"), 634, 62, {B{QStringLiteral("txtctype"), QStringLiteral("ctype")}}},
                         {QStringLiteral("Cylinders"), 702, 66, {B{QStringLiteral("txtnoc"), QStringLiteral("noc")}}},
                     });
    // Under the captions, on a page that opens inside a pin code's group,
    // the group's heading again.
    const QFont body = r.defaultFont();
    const qreal line = TextMeasure().lineHeight(body);
    ReportBand &captions = r.pageHeader();
    captions.add(ReportControl::textBox(QStringLiteral("txtcontinued"), QRectF(0, line * 1.3, 670, line), QStringLiteral("continued"), body));
    // This replaces the 1.6 lines set by layOutListReport, so it has to come after it. The
    // repeated heading ends at 2.3 lines, leaving a small gap above the rows.
    captions.setHeight(line * 2.7);
    addPageFooter(r);
    return r;
}

QWidget *showRunSheet(const QString &pin, FormContext &context)
{
    std::shared_ptr<RunSheetRows> rows;
    try {
        // A connection of its own for every showing, living as long as the window.
        auto connection = std::make_shared<Connection>(context.dataSource);
        connection->open();
        rows = std::make_shared<RunSheetRows>(connection, pin);
    } catch (const StoreError &e) {
        context.fatal(e.text());
        return nullptr;
    }
    // The window starts reading the rows inside showPreview, so this can give nullptr too, even
    // though the connection opened.
    return showPreview(runsheetDefinition(pin), std::move(rows), context);
}

} // namespace cylidex
