#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

namespace cylidex {

// One control of a report band. Geometry is in points (1/72 inch), relative to
// the band's top-left corner, which stands at the page's left margin.
struct ReportControl
{
    enum class Kind { Label, TextBox, Line, Image };

    Kind kind = Kind::Label;
    QString name;
    QRectF rect;
    QString caption;   // Label: the text printed
    QString dataField; // TextBox: the name of the row's column it shows
    bool textAsDate = false; // TextBox: a text that reads as a date prints as a date
    // Label: the caption names facts of the page it is printed on, filled in
    // there: {page} its number, {pages} the report's page count, {printed}
    // the date and time the report was printed (or filled, in the preview).
    bool pageFacts = false;
    QFont font;        // Label, TextBox
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    QString imageSource; // Image: a file or Qt resource path
    qreal lineWidth = 1; // Line: a horizontal rule along the top edge of rect

    static ReportControl label(const QString &name, const QRectF &rect, const QString &caption, const QFont &font);
    static ReportControl textBox(const QString &name, const QRectF &rect, const QString &dataField, const QFont &font);
    static ReportControl line(const QString &name, qreal x, qreal y, qreal width, qreal lineWidth = 1);
    static ReportControl image(const QString &name, const QRectF &rect, const QString &source);

    bool isText() const { return kind == Kind::Label || kind == Kind::TextBox; }
};

// A font by family and size in points, as the reports name them (8.25 and 14.25
// point sizes are kept exactly).
QFont reportFont(const QString &family, qreal pointSize, bool bold = false, bool underline = false);

} // namespace cylidex
