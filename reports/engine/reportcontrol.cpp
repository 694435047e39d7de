#include "reports/engine/reportcontrol.h"

namespace cylidex {

ReportControl ReportControl::label(const QString &name, const QRectF &rect, const QString &caption, const QFont &font)
{
    ReportControl c;
    c.kind = Kind::Label;
    c.name = name;
    c.rect = rect;
    c.caption = caption;
    c.font = font;
    return c;
}

ReportControl ReportControl::textBox(const QString &name, const QRectF &rect, const QString &dataField, const QFont &font)
{
    ReportControl c;
    c.kind = Kind::TextBox;
    c.name = name;
    c.rect = rect;
    c.dataField = dataField;
    c.font = font;
    return c;
}

ReportControl ReportControl::line(const QString &name, qreal x, qreal y, qreal width, qreal lineWidth)
{
    ReportControl c;
    c.kind = Kind::Line;
    c.name = name;
    c.rect = QRectF(x, y, width, lineWidth);
    c.lineWidth = lineWidth;
    return c;
}

ReportControl ReportControl::image(const QString &name, const QRectF &rect, const QString &source)
{
    ReportControl c;
    c.kind = Kind::Image;
    c.name = name;
    c.rect = rect;
    c.imageSource = source;
    return c;
}

QFont reportFont(const QString &family, qreal pointSize, bool bold, bool underline)
{
    QFont f(family);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    f.setUnderline(underline);
    // Unhinted outlines measure and print the same at every resolution, so the
    // preview, the PDF and the paper agree on where each line ends.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    // Unkerned, so that the plain glyph runs the painter draws measure exactly
    // as the metrics that laid them out.
    f.setKerning(false);
    return f;
}

} // namespace cylidex
