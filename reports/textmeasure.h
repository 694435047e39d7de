#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

namespace cylidex {

// Measures text in points, independent of any screen or printer: metrics are
// taken at a high reference resolution with unhinted fonts, so that layout made
// here holds for the preview, the PDF and the printer alike.
class TextMeasure
{
public:
    qreal lineHeight(const QFont &font);
    qreal ascent(const QFont &font);
    qreal width(const QFont &font, const QString &text);
    // The text as it fits in `width` points on one line: whole, or cut with an ellipsis.
    QString fitted(const QFont &font, const QString &text, qreal width);

private:
    const QFontMetricsF &metrics(const QFont &font);
    QHash<QString, QFontMetricsF> m_metrics;
};

} // namespace cylidex
