#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

namespace cylidex {

// Measures text in points, independent of any screen or printer: metrics are
// taken at a high reference resolution with unhinted fonts, so that layout made
// here holds for the preview, the PDF and the printer alike.
//
// Text of the Latin scripts that the font itself covers needs no shaping: its
// glyphs come straight from the font's character map, placed by their design
// advances. Layout measures such text that way and the painter draws it that
// way, which is several times faster than shaping it and matters for reports
// of thousands of pages; any other text is measured and drawn by Qt's text
// layout.
class TextMeasure
{
public:
    using Glyphs = QVarLengthArray<quint32, 64>;
    using Advances = QVarLengthArray<QPointF, 64>;

    qreal lineHeight(const QFont &font);
    qreal ascent(const QFont &font);
    qreal width(const QFont &font, const QString &text);
    // The text broken into lines no wider than `width` points: after blanks
    // where it can, inside a word only where the word alone is wider. The lines
    // joined give the text back exactly (each keeps the blanks it ends with,
    // which print as nothing); a text that fits is one line, and an empty text
    // is one empty line.
    QStringList wrapped(const QFont &font, const QString &text, qreal width);
    // The width of a line as printed: without the blanks it ends with.
    qreal lineWidth(const QFont &font, const QString &line);

    // The glyphs of a plain text and their advances in points; false for text
    // that needs shaping or glyphs from another font.
    bool plainGlyphs(const QFont &font, const QString &text, Glyphs &glyphs, Advances &advances);
    // The font's raw form, sized so that one pixel is one point.
    const QRawFont &rawFont(const QFont &font);

private:
    const QFontMetricsF &metrics(const QFont &font);
    QStringList wrappedByLayout(const QFont &font, const QString &text, qreal width);
    // A report has a handful of fonts: a short list compared by identity is
    // cheaper than a key built for every measurement.
    QList<QPair<QFont, QFontMetricsF>> m_metrics;
    QList<QPair<QFont, QRawFont>> m_rawFonts;
};

} // namespace cylidex
