/*
 * Lists the edit log for a span of days and an optional number, one range of log lines at a time.
 * The controls are turned into a filter by chosenFilter, and showRange reads with the filter last
 * accepted, so moving between ranges ignores edits made in the controls since. The way back is a
 * stack of range starts whose last entry is the range on show; the way forward is the key of the
 * last line shown. Whoever changes the filter must empty that stack before calling showRange,
 * which pushes the start it is given.
 */
#include "editlog/editlog.h"

#include "consumers/keyfilter.h"
#include "reports/editlogreport.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "store/ledger.h"
#include "ui_editlog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>

namespace cylidex {

EditLog::EditLog(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::EditLog>()), m_connection(context.dataSource)
{
    m_ui->setupUi(this);
    useShortDateFormat({m_ui->DTPicker1, m_ui->DTPicker2});
    m_filter1 = new KeyFilter(m_ui->Text1, KeyFilterKind::Digits, ui());
    QHeaderView *header = m_ui->List1->header();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Seven widths for the eight texts of a row: the last column stretches over the room that is
    // left.
    const int widths[] = {140, 130, 110, 70, 60, 80, 160};
    for (int c = 0; c < 7; ++c)
        m_ui->List1->setColumnWidth(c, widths[c]);
    for (QWidget *w : {static_cast<QWidget *>(m_ui->DTPicker1), static_cast<QWidget *>(m_ui->DTPicker2),
                       static_cast<QWidget *>(m_ui->Text1), static_cast<QWidget *>(m_ui->List1)})
        w->installEventFilter(this);
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { run([this] { Command1_Click(); }); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { run([this] { Command2_Click(); }); });
    connect(m_ui->Command3, &QPushButton::clicked, this, [this] { run([this] { Command3_Click(); }); });
    connect(m_ui->Command4, &QPushButton::clicked, this, [this] { run([this] { Command4_Click(); }); });
    connect(m_ui->Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
}

EditLog::~EditLog() = default;

void EditLog::Form_Load()
{
    const QDate today = QDate::currentDate();
    m_ui->DTPicker1->setDate(today);
    m_ui->DTPicker2->setDate(today);
    m_connection.open();
    // The first list covers today alone, for any number; the connection has to be open before
    // showRange reads.
    m_filter = EditLogFilter{today, today, std::nullopt};
    m_starts.clear();
    showRange(std::nullopt);
    m_ui->DTPicker1->setFocus();
}

void EditLog::Form_Unload()
{
    m_connection.close();
}

void EditLog::showEvent(QShowEvent *event)
{
    Form::showEvent(event);
    // Putting the form into its child window clears the focus the load step chose.
    if (!m_shown) {
        m_shown = true;
        m_ui->DTPicker1->setFocus();
    }
}

std::optional<EditLogFilter> EditLog::chosenFilter()
{
    EditLogFilter f{m_ui->DTPicker1->date(), m_ui->DTPicker2->date(), std::nullopt};
    // Equal dates pass and select a single day.
    if (f.from > f.to) {
        ui().message(QStringLiteral("From must not be after To"), QStringLiteral("Edit Log"));
        return std::nullopt;
    }
    const QString number = m_ui->Text1->text().trimmed();
    if (!number.isEmpty()) {
        // The filter judges keys; a pasted number is judged here, before anything is read.
        bool digits = true;
        // The conversion alone would accept a sign, as in "+12", so each character is checked too;
        // the conversion in turn catches digits too many for 64 bits.
        for (QChar c : number)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        const qlonglong n = number.toLongLong(&ok);
        if (!digits || !ok) {
            ui().message(keyFilterMessage(KeyFilterKind::Digits), QStringLiteral("Error"));
            m_ui->Text1->clear();
            m_ui->Text1->setFocus();
            return std::nullopt;
        }
        f.number = n;
    }
    return f;
}

void EditLog::Command1_Click()
{
    const std::optional<EditLogFilter> f = chosenFilter();
    if (!f)
        return;
    m_filter = *f;
    // The kept starts are keys found under the former filter and mean nothing under the new one.
    m_starts.clear();
    showRange(std::nullopt);
}

void EditLog::Command2_Click()
{
    // The log prints what the form shows: days or a number chosen since the
    // last Show are shown first.
    const std::optional<EditLogFilter> f = chosenFilter();
    if (!f)
        return;
    // With an unchanged filter the list stays at the range it shows. The report is given the
    // filter alone, not the range.
    if (f->from != m_filter.from || f->to != m_filter.to || f->number != m_filter.number) {
        m_filter = *f;
        m_starts.clear();
        showRange(std::nullopt);
    }
    if (QWidget *window = showEditLogReport(m_filter, context()))
        host().keepReport(window);
}

void EditLog::Command3_Click()
{
    // The keyboard handler and the button both end here; a single entry means the first range is
    // on show.
    if (m_starts.size() < 2)
        return;
    m_starts.removeLast();
    const std::optional<EditLogKey> start = m_starts.takeLast();
    m_firstShown -= 2 * rangeLines; // showRange moves it on by one range
    showRange(start);
}

void EditLog::Command4_Click()
{
    if (!m_nextStart)
        return;
    showRange(m_nextStart);
}

void EditLog::Command5_Click()
{
    unload();
}

void EditLog::showRange(const std::optional<EditLogKey> &start)
{
    // One more than a range: whether a next range exists, without another statement.
    QList<EditLogLine> lines = EditLogReads(m_connection).range(m_filter, start, rangeLines + 1);
    const bool more = lines.size() > rangeLines;
    // The extra line only proves that more follow; it is left for the next range to show.
    if (more)
        lines.removeLast();
    if (!start)
        m_firstShown = 1;
    else if (!m_starts.isEmpty())
        m_firstShown += rangeLines;
    // Has to come before the next assignment: Command4_Click passes m_nextStart itself by
    // reference, so `start` changes as soon as that member does.
    m_starts << start;
    m_nextStart = more ? std::optional<EditLogKey>(lines.last().key) : std::nullopt;

    const QLocale locale = QLocale::system();
    const QString dateFormat = shortDateFormat();
    QTreeWidget *list = m_ui->List1;
    // Holds back repainting until the whole list is rebuilt.
    list->setUpdatesEnabled(false);
    list->clear();
    QList<QTreeWidgetItem *> items;
    for (const EditLogLine &l : std::as_const(lines)) {
        const QDateTime at = ledgerTimeOf(l.key.at).toLocalTime();
        const QString when = locale.toString(at.date(), dateFormat) + QLatin1Char(' ') + at.time().toString(QStringLiteral("HH:mm:ss"));
        const QString counter = counterText(l.host, l.login);
        std::vector<EditLogPart> parts = editLogParts(l.changes);
        // A log line that yields no parts still gets one row, so its time, counter and action stay
        // visible.
        if (parts.empty())
            parts.push_back({});
        for (const EditLogPart &p : parts) {
            auto *item = new QTreeWidgetItem(QStringList{when, counter, l.action, p.table, displayText(p.number), p.column,
                                                         p.before.toString(), p.after.toString()});
            item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
            items << item;
        }
    }
    list->addTopLevelItems(items);
    // A current row at the top lets Page Up go straight to the previous range.
    if (!items.isEmpty())
        list->setCurrentItem(items.first());
    list->setUpdatesEnabled(true);

    m_ui->Command3->setEnabled(m_starts.size() > 1);
    m_ui->Command4->setEnabled(more);
    if (lines.isEmpty())
        m_ui->Label5->setText(m_filter.number ? QStringLiteral("No change of number %1 in these days").arg(*m_filter.number)
                                              : QStringLiteral("No change in these days"));
    else
        m_ui->Label5->setText(QStringLiteral("Changes %1 to %2, newest first").arg(m_firstShown).arg(m_firstShown + lines.size() - 1));
}

bool EditLog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return Form::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter in a date or the number shows the changes, as Show does.
        if (watched != m_ui->List1) {
            run([this] { Command1_Click(); });
            return true;
        }
        break;
    case Qt::Key_PageDown:
        // Only on the last row does Page Down fetch the next range; elsewhere, or with no next
        // range, the key scrolls the list as usual.
        if (watched == m_ui->List1 && m_nextStart
            && m_ui->List1->currentItem() == m_ui->List1->topLevelItem(m_ui->List1->topLevelItemCount() - 1)) {
            run([this] { Command4_Click(); });
            return true;
        }
        break;
    case Qt::Key_PageUp:
        // The mirror case: the first row must be current and an earlier range must exist.
        if (watched == m_ui->List1 && m_starts.size() > 1 && m_ui->List1->currentItem() == m_ui->List1->topLevelItem(0)) {
            run([this] { Command3_Click(); });
            return true;
        }
        break;
    default:
        break;
    }
    return Form::eventFilter(watched, event);
}

} // namespace cylidex
