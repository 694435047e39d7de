#pragma once

#include "reports/engine/pagelayout.h"
#include "reports/engine/textmeasure.h"

#include <QHash>
#include <QImage>

class QPainter;

namespace cylidex {

// The one painting path of the reports: draws a laid-out page on any painter
// (an image for the preview, a PDF writer, a printer), with the page's top-left
// corner at the painter's origin.
class ReportPainter
{
public:
    // unitsPerPoint: device units per point (device resolution / 72, times zoom).
    void paint(QPainter &painter, const PageLayout &page, qreal unitsPerPoint);

private:
    const QImage &image(const QString &source);
    bool addPlainText(QPainter &painter, const PlacedItem &item);
    void flush(QPainter &painter);

    // Plain texts of one font waiting to be drawn as one glyph run.
    struct Batch
    {
        QFont font;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };

    QHash<QString, QImage> m_images;
    TextMeasure m_measure;
    Batch m_batch;
};

} // namespace cylidex
