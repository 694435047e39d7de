#include "reports/invoice.h"

#include "agency/invoiceamounts.h"
#include "reports/engine/memoryrowsource.h"
#include "reports/engine/previewwindow.h"
#include "reports/engine/printedvalue.h"
#include "reports/reportwindows.h"
#include "reports/engine/textmeasure.h"
#include "shell/formhost.h"
#include "shell/interaction.h"
#include "store/handoff.h"
#include "store/storeerror.h"
#include "store/tablesession.h"
#include "store/values.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace cylidex {

namespace {

const QString pageHeader = QStringLiteral("Section2");

// Column positions of the invoice line, in points from the left margin; each
// is wide enough for an amount of 15 significant digits.
constexpr qreal lineColumns[] = {0, 95, 185, 275, 365};
constexpr qreal lineColumnWidth = 86;

void setCaption(ReportDefinition &report, const char *label, const QString &caption)
{
    report.setLabelCaption(pageHeader, QString::fromLatin1(label), caption);
}

} // namespace

ReportDefinition invoiceDefinition()
{
    ReportDefinition report(QStringLiteral("DataReport1"), QStringLiteral("DataReport1"));
    const qreal width = report.contentRect().width();
    TextMeasure measure;

    // Report header: the logo (180 x 167 pixels at 96 per inch) and the
    // agency's name, address and phone beside it.
    ReportBand &header = report.reportHeader();
    const QRectF logo(0, 0, 135, 125.25);
    header.add(ReportControl::image(QStringLiteral("Image1"), logo, QStringLiteral(":/assets/logo.png")));
    const qreal textLeft = logo.right() + 18;
    const qreal textWidth = width - textLeft;
    const QFont nameFont = reportFont(QStringLiteral("Arial"), 24, true, true);
    const QFont addressFont = reportFont(QStringLiteral("Arial"), 14.25);
    qreal y = 12;
    header.add(ReportControl::label(QStringLiteral("Label1"), QRectF(textLeft, y, textWidth, measure.lineHeight(nameFont)),
                                    QStringLiteral("Brelto Gas Agency"), nameFont));
    y += measure.lineHeight(nameFont) + 8;
    const QString letterhead[] = {QStringLiteral(CYLIDEX_AGENCY_STREET), QStringLiteral(CYLIDEX_AGENCY_CITY),
                                  QStringLiteral(CYLIDEX_AGENCY_PHONE)};
    const char *letterheadNames[] = {"Label2", "Label3", "Label4"};
    for (int i = 0; i < 3; ++i) {
        header.add(ReportControl::label(QString::fromLatin1(letterheadNames[i]),
                                        QRectF(textLeft, y, textWidth, measure.lineHeight(addressFont)), letterhead[i],
                                        addressFont));
        y += measure.lineHeight(addressFont) + 2;
    }
    header.setHeight(std::max(logo.bottom(), y) + 24);

    // Page header: the invoice proper. Captions bold, values regular; every
    // value label starts out showing its own name.
    ReportBand &band = report.pageHeader();
    const QFont body = report.defaultFont();
    QFont bold = body;
    bold.setBold(true);
    const qreal line = measure.lineHeight(body);
    const qreal pitch = line * 1.9;
    const auto caption = [&](const char *name, qreal x, qreal top, qreal w, const QString &text) {
        band.add(ReportControl::label(QString::fromLatin1(name), QRectF(x, top, w, line), text, bold));
    };
    const auto value = [&](const char *name, qreal x, qreal top, qreal w) {
        band.add(ReportControl::label(QString::fromLatin1(name), QRectF(x, top, w, line), QString::fromLatin1(name), body));
    };

    struct Pair
    {
        const char *captionName;
        const char *caption;
        const char *value;
    };
    const Pair left[] = {{"Label5", "Invoice No:", "Label18"},
                         {"Label6", "Consumer No:", "Label19"},
                         {"Label7", "Address", "Label20"},
                         {nullptr, nullptr, "Label31"}};
    const Pair right[] = {{"Label8", "Date:", "Label21"},
                          {"Label9", "Name:", "Label22"},
                          {"Label10", "Pin Code:", "Label23"},
                          {"Label11", "Phone", "Label24"}};
    // The right-hand values are wide enough for a name of two 19-letter words
    // of ordinary letters on one line; the address on the left wraps where it
    // is longer.
    const qreal leftValue = 64, rightCaption = 239, rightValue = 283;
    y = 0;
    for (int row = 0; row < 4; ++row) {
        if (left[row].captionName)
            caption(left[row].captionName, 0, y, leftValue - 2, QString::fromLatin1(left[row].caption));
        value(left[row].value, leftValue, y, rightCaption - leftValue - 6);
        caption(right[row].captionName, rightCaption, y, rightValue - rightCaption - 2, QString::fromLatin1(right[row].caption));
        value(right[row].value, rightValue, y, width - rightValue);
        y += pitch;
    }

    // The invoice line between rules, and the stored sub total under the Total column.
    y += line * 0.5;
    band.add(ReportControl::line(QStringLiteral("Line1"), 0, y, width));
    y += line * 0.6;
    const char *headingNames[] = {"Label12", "Label13", "Label14", "Label15", "Label16"};
    const char *headings[] = {"Cylinder Type:", "Quantity", "Unit Price", "Tax 4%", "Total "};
    for (int i = 0; i < 5; ++i)
        caption(headingNames[i], lineColumns[i], y, lineColumnWidth, QString::fromLatin1(headings[i]));
    y += line * 1.5;
    band.add(ReportControl::line(QStringLiteral("Line2"), 0, y, width));
    y += line * 0.6;
    const char *valueNames[] = {"Label25", "Label26", "Label27", "Label28", "Label29"};
    for (int i = 0; i < 5; ++i)
        value(valueNames[i], lineColumns[i], y, lineColumnWidth);
    y += line * 1.5;
    band.add(ReportControl::line(QStringLiteral("Line3"), 0, y, width));
    y += line * 0.8;
    caption("Label17", lineColumns[3], y, lineColumnWidth, QStringLiteral("Sub Total:"));
    value("Label30", lineColumns[4], y, lineColumnWidth);
    band.setHeight(y + line * 2);
    return report;
}

bool DataReport_Initialize(ReportDefinition &report, TableSession &session)
{
    const HandOff &h = handOff();
    // The row a form handed is printed once, by its identity.
    const std::optional<qint64> handedRow = std::exchange(invoiceDeliveryRow(), std::nullopt);
    session.open();

    session.openTable(QStringLiteral("delivery"));
    const bool found = handedRow ? session.findRow(*handedRow) : session.find(col::delivery::del_id, h.searchNo);
    if (handedRow && !found) {
        session.closeTable();
        session.close();
        return false;
    }
    QVariant price;
    qint32 cylinders = h.cylQty;
    // The consumer of the delivery row itself, so that one page never shows
    // one delivery's line with another's consumer; conNo only when no
    // delivery was found.
    QVariant consumer = QVariant(int(h.conNo));
    if (found) {
        price = session.get(col::delivery::price);
        cylinders = qint32(std::clamp(numberOf(session.get(col::delivery::noc)), 0.0, 2147483647.0));
        consumer = session.get(col::delivery::con_no);
        setCaption(report, "Label18", displayText(session.get(col::delivery::del_id)));
        report.setFileName(QStringLiteral("Invoice %1").arg(displayText(session.get(col::delivery::del_id))));
        setCaption(report, "Label19", displayText(consumer));
        setCaption(report, "Label21", printedText(session.get(col::delivery::dod), printedDateFormat()));
        setCaption(report, "Label26", displayText(session.get(col::delivery::noc)));
        setCaption(report, "Label30", displayText(price));
    }

    session.closeTable();
    session.openTable(QStringLiteral("consumer"));
    if (!consumer.isNull() && session.find(col::consumer::con_no, numberOf(consumer))) {
        setCaption(report, "Label22",
                   displayText(session.get(col::consumer::fname)) + QLatin1Char(' ')
                       + displayText(session.get(col::consumer::lname)));
        setCaption(report, "Label20", displayText(session.get(col::consumer::aline1)));
        setCaption(report, "Label31", displayText(session.get(col::consumer::aline2)));
        setCaption(report, "Label23", displayText(session.get(col::consumer::pin)));
        setCaption(report, "Label24", displayText(session.get(col::consumer::phone)));
        setCaption(report, "Label25", displayText(session.get(col::consumer::ctype)));
    }

    session.closeTable();
    session.openTable(QStringLiteral("rate"));
    session.moveFirst();
    const bool commercial = report.labelCaption(pageHeader, QStringLiteral("Label25")) == QLatin1String("Commercial");
    const QVariant unitPrice = session.get(commercial ? col::rate::commercial : col::rate::domestic);
    if (found) {
        // The line of the delivery as stored: its own count, and the unit price
        // and tax its stored total was made of.
        const DeliveryAmounts stored = storedDeliveryAmounts(price, cylinders, displayText(unitPrice));
        setCaption(report, "Label27", stored.unit);
        setCaption(report, "Label28", stored.tax);
        setCaption(report, "Label29", stored.total);
    } else {
        const double unit = numberOf(unitPrice);
        setCaption(report, "Label27", displayText(unitPrice));
        setCaption(report, "Label28", numberText(unit * 4 / 100));
        setCaption(report, "Label29", numberText((unit + unit * 4 / 100) * h.cylQty));
    }

    session.closeTable();
    session.close();
    return true;
}

QWidget *showInvoice(FormContext &context)
{
    // One invoice window at a time, always filled for the delivery named now;
    // one already on screen stays when there is none to show instead.
    static QPointer<QWidget> shown;

    ReportDefinition report = invoiceDefinition();
    bool filled = false;
    try {
        TableSession session(context.dataSource);
        filled = DataReport_Initialize(report, session);
    } catch (const StoreError &e) {
        context.fatal(e.text());
        return nullptr;
    }
    if (!filled) {
        // The delivery the form showed or stored is gone (deleted at another
        // counter, perhaps with its number given to another delivery).
        context.ui.message(QStringLiteral("No record found"), QStringLiteral("Error"));
        return nullptr;
    }
    if (shown)
        shown->close();
    // The values are set by code: no rows, one page.
    shown = showPreview(std::move(report), std::make_shared<MemoryRowSource>(), context);
    return shown;
}

} // namespace cylidex
