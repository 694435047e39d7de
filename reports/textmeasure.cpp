/*
 * Measures text by two routes that both end in points. Simple text in a font without kerning is
 * summed from the raw font's glyph advances; everything else goes through QFontMetricsF on a
 * high-resolution reference device and is scaled by toPoints. Both routes keep one entry per font,
 * so a font is set up only once.
 */
#include "reports/textmeasure.h"

#include <QImage>

namespace cylidex {

namespace {

constexpr int referenceDpi = 1200;
// At 1200 dots per inch one dot is 0.06 points, so an advance of 200 dots is 12 points.
constexpr qreal toPoints = 72.0 / referenceDpi;
constexpr int maxPlainLength = 512;

const QImage &referenceDevice()
{
    // The single pixel is never drawn on; the image only carries the resolution, 1200 / 0.0254 =
    // 47244 dots per metre after rounding.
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
    // One pixel stands for one point here, so the advances come out in points and need no scaling.
    raw.setPixelSize(font.pointSizeF());
    m_rawFonts.append({font, raw});
    return m_rawFonts.last().second;
}

bool TextMeasure::plainGlyphs(const QFont &font, const QString &text, Glyphs &glyphs, Advances &advances)
{
    const int n = int(text.size());
    // Kerning shifts pairs of letters, which a plain sum of advances would miss.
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
    // Glyph 0 means the font lacks the character; the metrics route can then fall back to another
    // font.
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

QString TextMeasure::fitted(const QFont &font, const QString &text, qreal width)
{
    if (this->width(font, text) <= width)
        return text;
    // Cut character by character until the rest and the ellipsis fit.
    const QString ellipsis(QChar(0x2026));
    QString cut = text;
    while (!cut.isEmpty()) {
        cut.chop(1);
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1); // never half a character
        // Trimming avoids a gap before the ellipsis: "Main " becomes "Main…". The ellipsis lies
        // above 0x24f, so each candidate is measured by the metrics route.
        const QString candidate = cut.trimmed() + ellipsis;
        if (this->width(font, candidate) <= width)
            return candidate;
    }
    // A width too small even for the ellipsis gives an empty text.
    return this->width(font, ellipsis) <= width ? ellipsis : QString();
}

} // namespace cylidex
