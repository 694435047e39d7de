#pragma once

#include "reports/engine/reportcontrol.h"

#include <QString>
#include <QVector>

namespace cylidex {

// One band of a banded report: a strip across the page holding controls.
class ReportBand
{
public:
    enum class Kind { ReportHeader, PageHeader, Detail, PageFooter, ReportFooter };

    ReportBand(Kind kind, QString name);

    Kind kind() const { return m_kind; }
    const QString &name() const { return m_name; }

    // The design height in points; the band is at least as tall as its controls
    // need (see measuredHeight).
    qreal height() const { return m_height; }
    void setHeight(qreal points) { m_height = points; }

    void add(const ReportControl &control) { m_controls.push_back(control); }
    const QVector<ReportControl> &controls() const { return m_controls; }
    ReportControl *control(const QString &name);
    const ReportControl *control(const QString &name) const;

    // The height the band takes on the page: its design height, or more where a
    // text control's line (by its font's metrics) or another control reaches lower.
    qreal measuredHeight() const;

private:
    Kind m_kind;
    QString m_name;
    qreal m_height = 0;
    QVector<ReportControl> m_controls;
};

} // namespace cylidex
