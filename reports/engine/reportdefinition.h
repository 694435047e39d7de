#pragma once

#include "reports/engine/reportband.h"

#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <array>

namespace cylidex {

// The layout of a banded report: page, margins and its five bands, which carry
// the renderer's default names (Section4 report header, Section2 page header,
// Section1 detail, Section3 page footer, Section5 report footer).
class ReportDefinition
{
public:
    ReportDefinition(QString name, QString caption);

    // The report's name ("Conreport") and its window caption ("Consumer Report").
    const QString &name() const { return m_name; }
    const QString &caption() const { return m_caption; }
    // The name an export of the report is offered under, without its ending
    // ("Invoice 18", "Consumer Report"); the caption unless set.
    QString fileName() const { return m_fileName.isEmpty() ? m_caption : m_fileName; }
    void setFileName(const QString &name) { m_fileName = name; }

    QFont defaultFont() const { return m_defaultFont; }
    void setDefaultFont(const QFont &font) { m_defaultFont = font; }

    // Paper, orientation and margins (one inch on every side unless changed).
    QPageLayout pageLayout() const { return m_pageLayout; }
    void setPageLayout(const QPageLayout &layout) { m_pageLayout = layout; }
    // The page's full size and its printable area (inside the margins), in points.
    QSizeF pageSize() const;
    QRectF contentRect() const;

    ReportBand &band(ReportBand::Kind kind);
    const ReportBand &band(ReportBand::Kind kind) const;
    ReportBand *band(const QString &name);
    const ReportBand *band(const QString &name) const;

    ReportBand &reportHeader() { return band(ReportBand::Kind::ReportHeader); }
    ReportBand &pageHeader() { return band(ReportBand::Kind::PageHeader); }
    ReportBand &detail() { return band(ReportBand::Kind::Detail); }
    ReportBand &pageFooter() { return band(ReportBand::Kind::PageFooter); }
    ReportBand &reportFooter() { return band(ReportBand::Kind::ReportFooter); }
    const ReportBand &reportHeader() const { return band(ReportBand::Kind::ReportHeader); }
    const ReportBand &pageHeader() const { return band(ReportBand::Kind::PageHeader); }
    const ReportBand &detail() const { return band(ReportBand::Kind::Detail); }
    const ReportBand &pageFooter() const { return band(ReportBand::Kind::PageFooter); }
    const ReportBand &reportFooter() const { return band(ReportBand::Kind::ReportFooter); }

    // Sets the caption of the label `control` in the band `band`. False, and
    // nothing changed, when there is no such band or no label of that name in it.
    bool setLabelCaption(const QString &band, const QString &control, const QString &caption);
    // The caption of that label; empty when there is none.
    QString labelCaption(const QString &band, const QString &control) const;

    // The columns the detail band's text boxes show, in the order they were added.
    QStringList boundFields() const;

private:
    QString m_name;
    QString m_caption;
    QString m_fileName;
    QFont m_defaultFont;
    QPageLayout m_pageLayout;
    std::array<ReportBand, 5> m_bands;
};

} // namespace cylidex
