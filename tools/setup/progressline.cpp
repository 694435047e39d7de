/*
 * Turns counts of finished rows into a progress line with a rate and an estimate of the time left.
 * Row counts give the percentage, while a separate weighted sum of work gives the estimate.
 * Updates add to both sums first and then go through one throttled output step, so a skipped line
 * loses no progress. Two process-wide flags, shared by all instances, record the state of the
 * terminal line.
 */
#include "tools/setup/progressline.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace cylidex {

namespace {
std::atomic<bool> g_progressLineOpen{false}, g_progressLineShown{false};
} // namespace

bool standardErrorIsTerminal()
{
    return isatty(fileno(stderr)) == 1;
}

QString thousands(qlonglong n)
{
    QString s = QString::number(n);
    // The bound keeps a comma from following the minus sign: -123456 becomes -123,456, not
    // -,123,456.
    for (int i = s.size() - 3; i > (n < 0 ? 1 : 0); i -= 3)
        s.insert(i, QLatin1Char(','));
    return s;
}

QString duration(double seconds)
{
    // Rounding comes before the split, so 59.6 gives 1:00 rather than 0:60.
    const qlonglong s = qlonglong(seconds + 0.5);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

ProgressLine::ProgressLine(QTextStream &out, bool terminal, const QList<Part> &parts, const QString &verb, const QString &unit)
    : m_out(out), m_terminal(terminal), m_parts(parts), m_verb(verb), m_unit(unit)
{
    for (const Part &p : parts) {
        m_total += p.rows;
        m_totalWork += p.rows * (p.weight + p.after);
    }
    m_timer.start();
}

void ProgressLine::afterDone(qsizetype index, const QString &what)
{
    if (index < 0 || index >= m_parts.size())
        return;
    // Takes the part's full row count, whatever was reported through update(), so a second call
    // for the same part would count its work twice.
    m_doneWork += m_parts[index].rows * m_parts[index].after;
    show(what, false);
}

void ProgressLine::addClosingWork(double work)
{
    if (work > 0)
        m_totalWork += work;
}

void ProgressLine::update(qsizetype index, qlonglong rows, bool force)
{
    if (index < 0 || index >= m_parts.size())
        return;
    m_done += rows;
    m_doneWork += rows * m_parts[index].weight;
    show(QStringLiteral("%1 %2").arg(m_verb, QLatin1String(m_parts[index].name)), force);
}

void ProgressLine::show(const QString &what, bool force)
{
    const qint64 now = m_timer.elapsed();
    // m_last starts far below zero, so the first call passes even without force.
    if (!force && now - m_last < (m_terminal ? 200 : 10000))
        return;
    m_last = now;
    const double seconds = now / 1000.0;
    const double rate = seconds > 0 ? m_done / seconds : 0;
    // Averaged since construction: 25 of 100 units done in 5 s is 5 per second, which leaves 0:15.
    const double workRate = seconds > 0 ? m_doneWork / seconds : 0;
    // "1 of 1 row", "2 of 3 rows".
    const QString counted = m_total == 1 && m_unit.endsWith(QLatin1Char('s')) ? m_unit.chopped(1) : m_unit;
    QString line = QStringLiteral("%1: %2 of %3 %4 (%5 %), %6 %7/s")
                       .arg(what, thousands(m_done), thousands(m_total), counted)
                       .arg(m_total > 0 ? 100 * m_done / m_total : 100)
                       .arg(thousands(qlonglong(rate)), m_unit);
    // The first seconds' rate is mostly the start (connections, the first
    // statements made): no estimate from it.
    if (workRate > 0 && seconds >= 3 && m_doneWork < m_totalWork * 0.999)
        line += QStringLiteral(", %1 left").arg(duration((m_totalWork - m_doneWork) / workRate));
    if (m_terminal) {
        // Padding to the previous length blanks out the tail of a longer line.
        const int width = std::max<int>(m_width, line.size());
        m_width = line.size();
        m_out << '\r' << line.leftJustified(width);
        g_progressLineOpen = true;
        g_progressLineShown = true;
    } else {
        m_out << line << '\n';
    }
    m_out.flush();
    m_shown = true;
}

void ProgressLine::finish()
{
    if (m_terminal && m_shown && g_progressLineOpen) {
        m_out << '\n';
        m_out.flush();
        // Clearing the flag makes a repeated call print nothing.
        g_progressLineOpen = false;
    }
}

double ProgressLine::seconds() const
{
    return m_timer.elapsed() / 1000.0;
}

bool progressLineOpen()
{
    return g_progressLineOpen.load();
}

bool progressLineShown()
{
    return g_progressLineShown.load();
}

} // namespace cylidex
