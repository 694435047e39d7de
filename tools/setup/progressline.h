#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTextStream>

namespace cylidex {

// Work done, its rate and the time left: one line rewritten in place on a
// terminal, a plain line every 10 s otherwise ("copying booking: 1,200 of
// 6,600 rows (18 %), 45,000 rows/s, 0:02 left"). The work is made of parts
// (a copy's tables), each weighed by how long one of its rows takes, so
// that the time left is right from the start.
class ProgressLine
{
public:
    struct Part
    {
        const char *name;
        qlonglong rows;
        double weight;
        // Work a row brings after all the rows are in (its share of the
        // indexes built at the end), in the same measure as `weight`.
        double after = 0;
    };

    ProgressLine(QTextStream &out, bool terminal, const QList<Part> &parts, const QString &verb = QStringLiteral("copying"),
                 const QString &unit = QStringLiteral("rows"));
    // `rows` more of part `index` are done; shown at most every 0.2 s (10 s
    // off a terminal) unless `force`.
    void update(qsizetype index, qlonglong rows, bool force = false);
    // The work that part `index` brings after the rows is done; the line
    // says `what` was done.
    void afterDone(qsizetype index, const QString &what);
    // Work that follows all the parts (in the measure of their weights),
    // counted in the time left; the line ends before it.
    void addClosingWork(double work);
    // Ends the updating line.
    void finish();
    double seconds() const;

private:
    void show(const QString &what, bool force);

    QTextStream &m_out;
    bool m_terminal;
    QList<Part> m_parts;
    QString m_verb, m_unit;
    qlonglong m_total = 0, m_done = 0;
    double m_totalWork = 0, m_doneWork = 0;
    QElapsedTimer m_timer;
    qint64 m_last = -1000000;
    int m_width = 0;
    bool m_shown = false;
};

// Whether standard error is a terminal (for the updating progress line).
bool standardErrorIsTerminal();
// Whether the updating progress line was left without its newline.
bool progressLineOpen();
// Whether an updating progress line was shown on the terminal at all.
bool progressLineShown();

// A count with a comma every three digits (6,600).
QString thousands(qlonglong n);
// Seconds as m:ss, or h:mm:ss from an hour on.
QString duration(double seconds);

} // namespace cylidex
