#include "reports/textmeasure.h"

#include <QImage>

namespace cylidex {

namespace {

constexpr int referenceDpi = 1200;
constexpr qreal toPoints = 72.0 / referenceDpi;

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

const QFontMetricsF &TextMeasure::metrics(const QFont &font)
{
    const QString key = font.key();
    auto it = m_metrics.find(key);
    if (it == m_metrics.end())
        it = m_metrics.insert(key, QFontMetricsF(font, &referenceDevice()));
    return it.value();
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
    return metrics(font).horizontalAdvance(text) * toPoints;
}

QString TextMeasure::fitted(const QFont &font, const QString &text, qreal width)
{
    const QFontMetricsF &m = metrics(font);
    const qreal available = width / toPoints;
    if (m.horizontalAdvance(text) <= available)
        return text;
    return m.elidedText(text, Qt::ElideRight, available);
}

} // namespace cylidex
