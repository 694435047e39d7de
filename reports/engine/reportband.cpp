/*
 * Finds a band's controls by name and works out how tall the band must be to hold them.
 */
#include "reports/engine/reportband.h"

#include "reports/engine/textmeasure.h"

#include <algorithm>

namespace cylidex {

ReportBand::ReportBand(Kind kind, QString name)
    : m_kind(kind), m_name(std::move(name))
{
}

ReportControl *ReportBand::control(const QString &name)
{
    for (ReportControl &c : m_controls)
        if (c.name == name)
            return &c;
    return nullptr;
}

const ReportControl *ReportBand::control(const QString &name) const
{
    return const_cast<ReportBand *>(this)->control(name);
}

// A text box at top 10, 5 high, with a 9.5-point line reaches 19.5, so a band designed 18 high
// measures 19.5.
qreal ReportBand::measuredHeight() const
{
    qreal h = m_height;
    TextMeasure measure;
    for (const ReportControl &c : m_controls) {
        qreal bottom = c.rect.bottom();
        if (c.isText())
            bottom = std::max(bottom, c.rect.top() + measure.lineHeight(c.font));
        h = std::max(h, bottom);
    }
    return h;
}

} // namespace cylidex
