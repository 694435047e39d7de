/*
 * Fills the bands of a ReportDefinition with labels and text boxes placed in points. Heights come
 * from the measured line height of the default font, so the bands grow with it. Both functions add
 * to the bands they find and then set the band's height outright, so a caller that puts more into
 * a band afterwards has to set that height again.
 */
#include "reports/listreportlayout.h"

#include "reports/engine/textmeasure.h"

#include <algorithm>

namespace cylidex {

void addPageFooter(ReportDefinition &report)
{
    const QFont body = report.defaultFont();
    const qreal width = report.contentRect().width();
    const qreal line = TextMeasure().lineHeight(body);
    ReportBand &footer = report.pageFooter();
    ReportControl printed = ReportControl::label(QStringLiteral("lblPrinted"), QRectF(0, line * 0.6, width / 2, line),
                                                 QStringLiteral("Printed {printed}"), body);
    // The words in braces are placeholders, and pageFacts marks a label whose text depends on the
    // page or printing it appears in.
    printed.pageFacts = true;
    ReportControl page = ReportControl::label(QStringLiteral("lblPage"), QRectF(width / 2, line * 0.6, width / 2, line),
                                              QStringLiteral("Page {page} of {pages}"), body);
    page.pageFacts = true;
    page.alignment = Qt::AlignRight | Qt::AlignTop;
    footer.add(printed);
    footer.add(page);
    // The labels start 0.6 of a line down and are one line high, which makes 1.6.
    footer.setHeight(line * 1.6);
}

void layOutListReport(ReportDefinition &report, const QString &titleName, const QString &title, qreal titlePoints,
                      const QVector<ListColumn> &columns)
{
    const QFont body = report.defaultFont();
    const qreal width = report.contentRect().width();
    TextMeasure measure;
    const qreal line = measure.lineHeight(body);

    const QFont titleFont = reportFont(QStringLiteral("Arial"), titlePoints, true, true);
    ReportBand &header = report.reportHeader();
    ReportControl titleLabel =
        ReportControl::label(titleName, QRectF(0, 0, width, measure.lineHeight(titleFont)), title, titleFont);
    titleLabel.alignment = Qt::AlignHCenter | Qt::AlignTop;
    header.add(titleLabel);
    header.setHeight(titleLabel.rect.height() + line * 1.5);

    ReportBand &captions = report.pageHeader();
    // Caption labels are numbered from 1, passing over the title's name.
    int number = 1;
    // With the title named Label1 the captions become Label2, Label3 and so on; with the title
    // named Label3 they run Label1, Label2, Label4.
    for (const ListColumn &c : columns) {
        QString name = QStringLiteral("Label%1").arg(number++);
        if (name == titleName)
            name = QStringLiteral("Label%1").arg(number++);
        captions.add(ReportControl::label(name, QRectF(c.x, 0, c.width, line), c.caption, body));
    }
    captions.setHeight(line * 1.6);

    ReportBand &detail = report.detail();
    int lines = 1;
    for (const ListColumn &c : columns) {
        for (const ListColumn::Box &b : c.boxes) {
            const qreal w = b.width > 0 ? b.width : c.width;
            detail.add(ReportControl::textBox(b.name, QRectF(c.x + b.offset, b.line * line, w, line), b.field, body));
            lines = std::max(lines, b.line + 1);
        }
    }
    detail.setHeight(line * lines + line * 0.5);
}

} // namespace cylidex
