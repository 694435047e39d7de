#pragma once

#include "reports/engine/reportband.h"
#include "reports/engine/textmeasure.h"

#include <QStringList>
#include <QVector>

namespace cylidex {

// How one band takes the texts it prints. A text wider than its control wraps
// inside the control's width to as many lines as it needs, and the control
// grows downwards. Controls below a grown one (overlapping it across) move
// down by its growth; controls that start on one line move together, so that
// a row of captions and values stays a row. The band grows by as much as its
// lowest control went down.
class BandFlow
{
public:
    BandFlow() = default;
    explicit BandFlow(const ReportBand &band);

    // One band laid out: for every control (in the band's order) its lines
    // (text controls only) and how far it moved down, and the band's height.
    struct Result
    {
        QVector<QStringList> lines;
        QVector<qreal> shift;
        QVector<qreal> lineHeight;
        qreal height = 0;
    };

    // The band's height in points with these texts, one per control (ignored
    // for rules and images). Fills `result` when it is given.
    qreal layOut(const QVector<QString> &texts, TextMeasure &measure, Result *result = nullptr) const;

    // The height with every text on one line (the band as designed).
    qreal baseHeight() const { return m_base; }

private:
    struct Entry
    {
        bool text = false;
        QFont font;
        qreal width = 0;
        qreal top = 0;
        qreal height = 0;     // as designed, at least one line of its font
        qreal lineHeight = 0;
        QVector<int> above;   // controls wholly above this one that overlap it across
        int row = 0;          // controls sharing a top edge share a row
    };

    QVector<Entry> m_entries;
    QVector<int> m_order; // controls by their top edge
    int m_rows = 0;
    qreal m_base = 0;
    qreal m_designBottom = 0;
};

} // namespace cylidex
