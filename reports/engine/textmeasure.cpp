/*
 * Turns fonts and strings into sizes in points by two routes. Text that plainGlyphs accepts is
 * summed or broken from the raw font's design advances; the rest goes through Qt's font metrics or
 * text layout on a 1200 dpi reference image, whose units are scaled back to points. Wrapping tries
 * the whole text first, then breaks by advances, and falls back to the layout. Both font lists
 * fill on demand and are shared by later calls.
 */
#include "reports/engine/textmeasure.h"

#include <QImage>
#include <QTextLayout>

#include <algorithm>

namespace cylidex {

namespace {

constexpr int referenceDpi = 1200;
// One reference unit is 0.06 points, so a height of 200 units comes out as 12 points.
constexpr qreal toPoints = 72.0 / referenceDpi;
constexpr int maxPlainLength = 512;

const QImage &referenceDevice()
{
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dpm = qRound(referenceDpi / 0.0254);
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        return img;
    }();
    return device;
}

} // namespace

// The reference points into a list that a new font may reallocate, so use it before asking for
// another font.
const QFontMetricsF &TextMeasure::metrics(const QFont &font)
{
    for (const auto &entry : m_metrics)
        if (entry.first == font)
            return entry.second;
    m_metrics.append({font, QFontMetricsF(font, &referenceDevice())});
    return m_metrics.last().second;
}

const QRawFont &TextMeasure::rawFont(const QFont &font)
{
    for (const auto &entry : m_rawFonts)
        if (entry.first == font)
            return entry.second;
    QRawFont raw = QRawFont::fromFont(font);
    // One pixel stands for one point here, so advances need no scaling. The font must have a point
    // size: pointSizeF is -1 for one set in pixels.
    raw.setPixelSize(font.pointSizeF());
    m_rawFonts.append({font, raw});
    return m_rawFonts.last().second;
}

bool TextMeasure::plainGlyphs(const QFont &font, const QString &text, Glyphs &glyphs, Advances &advances)
{
    const int n = int(text.size());
    // Kerning would make an advance depend on the neighbouring glyph, which a plain sum cannot
    // express.
    if (n == 0 || n > maxPlainLength || font.kerning())
        return false;
    // Basic Latin, Latin-1 and Latin Extended-A/B: one glyph per character, no shaping.
    for (QChar c : text)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0) || c.unicode() > 0x24f)
            return false;
    const QRawFont &raw = rawFont(font);
    if (!raw.isValid())
        return false;
    glyphs.resize(n);
    int count = n;
    if (!raw.glyphIndexesForChars(text.constData(), n, glyphs.data(), &count) || count != n)
        return false;
    // Glyph 0 means the font lacks the character; Qt's layout can take it from another font.
    for (quint32 g : glyphs)
        if (g == 0)
            return false;
    advances.resize(n);
    return raw.advancesForGlyphIndexes(glyphs.data(), advances.data(), n, QRawFont::UseDesignMetrics);
}

qreal TextMeasure::lineHeight(const QFont &font)
{
    return metrics(font).height() * toPoints;
}

qreal TextMeasure::ascent(const QFont &font)
{
    return metrics(font).ascent() * toPoints;
}

qreal TextMeasure::width(const QFont &font, const QString &text)
{
    Glyphs glyphs;
    Advances advances;
    if (plainGlyphs(font, text, glyphs, advances)) {
        qreal w = 0;
        for (const QPointF &a : advances)
            w += a.x();
        return w;
    }
    return metrics(font).horizontalAdvance(text) * toPoints;
}

qreal TextMeasure::lineWidth(const QFont &font, const QString &line)
{
    qsizetype n = line.size();
    while (n > 0 && line.at(n - 1) == QLatin1Char(' '))
        --n;
    return width(font, n == line.size() ? line : line.left(n));
}

QStringList TextMeasure::wrapped(const QFont &font, const QString &text, qreal width)
{
    // Most values fit: one measurement, no copies.
    if (text.isEmpty() || this->width(font, text) <= width)
        return {text};
    Glyphs glyphs;
    Advances advances;
    if (!plainGlyphs(font, text, glyphs, advances))
        return wrappedByLayout(font, text, width);
    // Plain text has one glyph per character: break greedily by the advances.
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qreal used = 0;
        qsizetype i = start;
        qsizetype lastBreak = -1; // just after a run of blanks
        while (i < n) {
            const bool blank = text.at(i) == QLatin1Char(' ');
            // Blanks at the end of a line hang past its edge and print as nothing.
            if (!blank && used + advances[i].x() > width)
                break;
            used += advances[i].x();
            ++i;
            if (blank && (i == n || text.at(i) != QLatin1Char(' ')))
                lastBreak = i;
        }
        qsizetype end = n;
        // With advances of 10 and a width of 30, "ab cd" stops at c with lastBreak 3, giving "ab "
        // and "cd"; "abcdef" has no break and splits at 3. When not even one character fits, start
        // + 1 still takes one, so the loop ends.
        if (i < n)
            end = lastBreak > start ? lastBreak : std::max(i, start + 1);
        lines << text.mid(start, end - start);
        start = end;
    }
    return lines;
}

// Text that needs shaping is broken by Qt's own text layout, at word
// boundaries or, for a word wider than the line, anywhere between characters.
QStringList TextMeasure::wrappedByLayout(const QFont &font, const QString &text, qreal width)
{
    QTextLayout layout(text, font, const_cast<QImage *>(&referenceDevice()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The layout works in reference units: 30 points become 500.
        line.setLineWidth(width / toPoints);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines << text;
    return lines;
}

} // namespace cylidex
