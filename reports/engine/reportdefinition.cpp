/*
 * Holds a report's page layout and its five bands, and looks up bands and labels for the code that
 * measures and draws them. Bands are reached by kind, through the array index, or by name, through
 * a search.
 */
#include "reports/engine/reportdefinition.h"

namespace cylidex {

namespace {
using K = ReportBand::Kind;
constexpr qreal inch = 72.0;
} // namespace

// The bands must stand in the order of ReportBand::Kind, because band(kind) uses the enum value as
// index: Detail is 2 and so finds Section1.
ReportDefinition::ReportDefinition(QString name, QString caption)
    : m_name(std::move(name)),
      m_caption(std::move(caption)),
      m_defaultFont(reportFont(QStringLiteral("Arial"), 8.25)),
      m_pageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(inch, inch, inch, inch), QPageLayout::Point),
      m_bands{ReportBand(K::ReportHeader, QStringLiteral("Section4")), ReportBand(K::PageHeader, QStringLiteral("Section2")),
              ReportBand(K::Detail, QStringLiteral("Section1")), ReportBand(K::PageFooter, QStringLiteral("Section3")),
              ReportBand(K::ReportFooter, QStringLiteral("Section5"))}
{
}

QSizeF ReportDefinition::pageSize() const
{
    return m_pageLayout.fullRect(QPageLayout::Point).size();
}

// For the default A4 portrait page of 595 by 842 points, the one-inch margins leave 451 by 698,
// starting at (72, 72).
QRectF ReportDefinition::contentRect() const
{
    return m_pageLayout.paintRect(QPageLayout::Point);
}

ReportBand &ReportDefinition::band(ReportBand::Kind kind)
{
    return m_bands[std::size_t(kind)];
}

const ReportBand &ReportDefinition::band(ReportBand::Kind kind) const
{
    return m_bands[std::size_t(kind)];
}

ReportBand *ReportDefinition::band(const QString &name)
{
    for (ReportBand &b : m_bands)
        if (b.name() == name)
            return &b;
    return nullptr;
}

const ReportBand *ReportDefinition::band(const QString &name) const
{
    // The cast selects the non-const overload, which only searches; without it this method would
    // call itself.
    return const_cast<ReportDefinition *>(this)->band(name);
}

bool ReportDefinition::setLabelCaption(const QString &bandName, const QString &control, const QString &caption)
{
    ReportBand *b = band(bandName);
    ReportControl *c = b ? b->control(control) : nullptr;
    // A text box or other control of that name is refused, since only labels print their caption.
    if (!c || c->kind != ReportControl::Kind::Label)
        return false;
    c->caption = caption;
    return true;
}

QString ReportDefinition::labelCaption(const QString &bandName, const QString &control) const
{
    const ReportBand *b = band(bandName);
    const ReportControl *c = b ? b->control(control) : nullptr;
    return c && c->kind == ReportControl::Kind::Label ? c->caption : QString();
}

QStringList ReportDefinition::boundFields() const
{
    QStringList fields;
    // A column shown by several text boxes is listed once, at its first place.
    for (const ReportControl &c : band(K::Detail).controls())
        if (c.kind == ReportControl::Kind::TextBox && !fields.contains(c.dataField))
            fields << c.dataField;
    return fields;
}

} // namespace cylidex
