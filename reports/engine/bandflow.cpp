/*
 * Works out how a report band grows when texts wrap onto more lines than their boxes were designed
 * for. The constructor measures the controls once, notes which ones stand above which and groups
 * them into rows; layOut then takes one set of texts, finds each box's growth and pushes lower
 * rows down. It changes no member, so one BandFlow can serve many sets of texts.
 */
#include "reports/engine/bandflow.h"

#include <algorithm>

namespace cylidex {

namespace {
// Positions come from sums of font metrics; edges this close count as touching.
constexpr qreal touching = 0.01;
} // namespace

BandFlow::BandFlow(const ReportBand &band)
{
    TextMeasure measure;
    const QVector<ReportControl> &controls = band.controls();
    m_entries.resize(controls.size());
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const ReportControl &c = controls[i];
        Entry &e = m_entries[i];
        e.text = c.isText();
        e.top = c.rect.top();
        e.height = c.rect.height();
        if (e.text) {
            e.font = c.font;
            e.width = c.rect.width();
            e.lineHeight = measure.lineHeight(c.font);
            // A box designed lower than one line counts as one line high, so that a single line is
            // no growth.
            e.height = std::max(e.height, e.lineHeight);
        }
        m_designBottom = std::max(m_designBottom, e.top + e.height);
        for (qsizetype j = 0; j < controls.size(); ++j) {
            const QRectF &a = controls[j].rect;
            // Above means ending at or over this control's top and sharing some of its width: a
            // box from 0 to 45 does not push one from 47 to 92.
            if (j != i && a.bottom() <= c.rect.top() + touching && a.left() < c.rect.right() - touching
                && c.rect.left() < a.right() - touching)
                e.above << int(j);
        }
        m_order << int(i);
    }
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) { return m_entries[a].top < m_entries[b].top; });
    qreal rowTop = 0;
    for (qsizetype k = 0; k < m_order.size(); ++k) {
        Entry &e = m_entries[m_order[k]];
        // Tops are compared with the first control of the row, not the previous one, so small
        // differences cannot add up.
        if (k > 0 && e.top > rowTop + touching)
            ++m_rows;
        if (k == 0 || e.top > rowTop + touching)
            rowTop = e.top;
        e.row = m_rows;
    }
    m_rows = m_order.isEmpty() ? 0 : m_rows + 1;
    m_base = band.measuredHeight();
}

qreal BandFlow::layOut(const QVector<QString> &texts, TextMeasure &measure, Result *result) const
{
    const qsizetype n = m_entries.size();
    // Most bands have every text on one line: no growth, nothing moves.
    QVarLengthArray<qreal, 32> growth(n);
    bool grew = false;
    if (result) {
        result->lines.resize(n);
        result->shift.fill(0, n);
        result->lineHeight.resize(n);
    }
    for (qsizetype i = 0; i < n; ++i) {
        const Entry &e = m_entries[i];
        growth[i] = 0;
        if (result)
            result->lineHeight[i] = e.lineHeight;
        if (!e.text) {
            if (result)
                result->lines[i].clear();
            continue;
        }
        const QString &t = i < texts.size() ? texts[i] : QString();
        // Without a result the line texts are not needed, so a text that fits skips the wrapping.
        if (!result && measure.width(e.font, t) <= e.width)
            continue;
        const QStringList lines = measure.wrapped(e.font, t, e.width);
        // Three lines of 12 in a box 20 high give 36 - 20 = 16; height left unused gives 0, so a
        // box does not shrink.
        growth[i] = std::max<qreal>(0, lines.size() * e.lineHeight - e.height);
        grew = grew || growth[i] > 0;
        if (result)
            result->lines[i] = lines;
    }
    if (!grew) {
        if (result)
            result->height = m_base;
        return m_base;
    }
    // Row by row from the top: a control goes down as far as the lowest grown
    // control above it, and its row goes with it.
    QVarLengthArray<qreal, 32> shift(n);
    for (qsizetype i = 0; i < n; ++i)
        shift[i] = 0;
    qreal bottom = 0;
    for (qsizetype k = 0; k < m_order.size();) {
        const int row = m_entries[m_order[k]].row;
        qsizetype end = k;
        qreal down = 0;
        while (end < m_order.size() && m_entries[m_order[end]].row == row) {
            // Shift and growth add up down the band: a box moved by 10 that grew by 16 moves the
            // one below by 26.
            for (int j : m_entries[m_order[end]].above)
                down = std::max(down, shift[j] + growth[j]);
            ++end;
        }
        for (qsizetype m = k; m < end; ++m) {
            const int i = m_order[m];
            shift[i] = down;
            bottom = std::max(bottom, m_entries[i].top + down + m_entries[i].height + growth[i]);
        }
        k = end;
    }
    // Growth beside a taller control can cost nothing: with a design bottom of 40, a box that
    // grows down to 30 leaves the height at m_base.
    const qreal height = m_base + std::max<qreal>(0, bottom - m_designBottom);
    if (result) {
        for (qsizetype i = 0; i < n; ++i)
            result->shift[i] = shift[i];
        result->height = height;
    }
    return height;
}

} // namespace cylidex
