/*
 * Reads the figures of a date range through one connection and writes them into two tables and a
 * set of text boxes. Loading the form opens the connection and shows today; Show, Enter in a
 * picker and Preview then take the range from the two pickers, and an inverted range stops them
 * before any read. What was last displayed is kept in m_shown, which Preview compares with the
 * pickers to decide whether it must read again before it builds the report. The connection stays
 * open from load to unload, so the button handlers depend on the form having been loaded.
 */
#include "daybook/daybook.h"

#include "reports/daybookreport.h"
#include "shell/formvalues.h"
#include "shell/interaction.h"
#include "ui_daybook.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidgetItem>

namespace cylidex {

DayBook::DayBook(FormContext &context, QWidget *parent)
    : Form(context, parent), m_ui(std::make_unique<Ui::DayBook>()), m_connection(context.dataSource)
{
    m_ui->setupUi(this);
    useShortDateFormat({m_ui->DTPicker1, m_ui->DTPicker2});
    QTableWidget *grid = m_ui->Grid1;
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c) {
            // showFigures writes through item(r, c) without a null check, so each cell needs its
            // item before the first figures arrive.
            auto *item = new QTableWidgetItem();
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Without the editable flag a cell can be selected but not typed into.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid->setItem(r, c, item);
        }
    // Exactly as tall as its three rows.
    grid->setFixedHeight(grid->horizontalHeader()->sizeHint().height()
                         + grid->rowCount() * grid->verticalHeader()->defaultSectionSize() + 2 * grid->frameWidth());
    // The stock register's table, as the figures' one, two rows.
    QTableWidget *stock = m_ui->Grid2;
    stock->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    stock->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    stock->verticalHeader()->setMinimumWidth(grid->verticalHeader()->sizeHint().width());
    for (int r = 0; r < stock->rowCount(); ++r)
        for (int c = 0; c < stock->columnCount(); ++c) {
            auto *item = new QTableWidgetItem();
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            stock->setItem(r, c, item);
        }
    stock->setFixedHeight(stock->horizontalHeader()->sizeHint().height()
                          + stock->rowCount() * stock->verticalHeader()->defaultSectionSize() + 2 * stock->frameWidth());
    // The register's notes keep room for two lines, shown or not, so that a
    // note coming with Show never crowds the form the window was sized for.
    m_ui->Label8->setWordWrap(true);
    m_ui->Label8->setMinimumHeight(2 * m_ui->Label8->fontMetrics().lineSpacing());
    m_ui->Label8->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (QWidget *w : {static_cast<QWidget *>(m_ui->DTPicker1), static_cast<QWidget *>(m_ui->DTPicker2)})
        w->installEventFilter(this);
    connect(m_ui->Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(m_ui->Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(m_ui->Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

DayBook::~DayBook() = default;

void DayBook::Form_Load()
{
    // Taken once, so that both pickers and the read below agree even if midnight passes in
    // between.
    const QDate today = QDate::currentDate();
    m_ui->DTPicker1->setDate(today);
    m_ui->DTPicker2->setDate(today);
    m_connection.open();
    showFigures(readDayBookFigures(m_connection, today, today));
}

void DayBook::Form_Unload()
{
    m_connection.close();
}

// Sets both dates even when it returns false. Equal dates pass and give a range of one day.
bool DayBook::rangeChosen(QDate &from, QDate &to)
{
    from = m_ui->DTPicker1->date();
    to = m_ui->DTPicker2->date();
    if (from > to) {
        ui().message(QStringLiteral("From must not be after To"), QStringLiteral("Day Book"));
        return false;
    }
    return true;
}

void DayBook::Command1_Click()
{
    QDate from, to;
    if (!rangeChosen(from, to))
        return;
    run([&] { showFigures(readDayBookFigures(m_connection, from, to)); });
}

void DayBook::Command2_Click()
{
    QDate from, to;
    if (!rangeChosen(from, to))
        return;
    // The day book prints what the form shows: a range chosen since the
    // last Show is shown first.
    if (!m_shown || m_shown->from != from || m_shown->to != to) {
        // If Show was for the 1st to the 3rd and To has since moved to the 5th, this reads the 1st
        // to the 5th. When that run fails, no report is opened over older figures.
        if (!run([&] { showFigures(readDayBookFigures(m_connection, from, to)); }))
            return;
    }
    // A null window means there is no report to hand to the host.
    if (QWidget *window = showDayBookReport(from, to, context(), m_ui->Check1->isChecked()))
        host().keepReport(window);
}

void DayBook::Command3_Click()
{
    unload();
}

namespace {

// The rates' changes of the range, each at its time in the short date format.
QStringList rateChangesText(const DayBookFigures &f)
{
    QStringList lines;
    const QLocale locale = QLocale::system();
    for (const RateChangeLine &c : f.rateChanges)
        lines << rateChangeText(c, locale.toString(c.at.date(), shortDateFormat()) + QLatin1Char(' ') + c.at.time().toString(QStringLiteral("HH:mm")));
    // Added before the empty check, so the line saying no rate changed can't follow this one.
    if (f.moreRateChanges)
        lines << QStringLiteral("and more changes after these");
    if (lines.isEmpty())
        lines << QStringLiteral("No rate changed in the range");
    return lines;
}

} // namespace

void DayBook::showFigures(const DayBookFigures &f)
{
    // The order is that of the rows of Grid1, which must have at least these three rows and five
    // columns.
    const DayBookLine lines[] = {f.domestic, f.commercial, f.total()};
    for (int r = 0; r < 3; ++r) {
        const DayBookLine &l = lines[r];
        // The amount before tax is counted in hundredths of a rupee and is scaled to the unit
        // moneyText takes: 12345 stands for 123.45 rupees.
        const QString cells[] = {QString::number(l.deliveries), QString::number(l.cylinders),
                                 moneyText(l.beforeTax * (moneyPerRupee / 100)), moneyText(l.tax()), moneyText(l.amount)};
        for (int c = 0; c < 5; ++c)
            m_ui->Grid1->item(r, c)->setText(cells[c]);
    }
    // Three bookings of five cylinders read "3 (5 cylinders)".
    const auto counted = [](qint64 n, qint64 cylinders) {
        return QStringLiteral("%1 (%2 cylinders)").arg(n).arg(cylinders);
    };
    m_ui->Text1->setText(counted(f.bookingsTaken, f.bookingsTakenCylinders));
    m_ui->Text2->setText(counted(f.openBookings, f.openBookingsCylinders));
    const RegisterRow rows[] = {f.registerDomestic, f.registerCommercial};
    for (int r = 0; r < 2; ++r) {
        const QStringList cells = registerCells(rows[r]);
        // value(c) gives an empty text when the row has fewer than six cells, which also clears
        // what the cell showed before.
        for (int c = 0; c < 6; ++c)
            m_ui->Grid2->item(r, c)->setText(cells.value(c));
    }
    m_ui->Label8->setText(registerNotes(f));
    m_ui->Text4->setText(invoicesText(f));
    m_ui->Text5->setText(QString::number(f.bookingsCancelled));
    m_ui->Text6->setText(QString::number(f.consumersAdded));
    m_ui->Text7->setText(ratesText(f));
    m_ui->Text8->setPlainText(rateChangesText(f).join(QLatin1Char('\n')));
    // Set last, once the widgets hold these figures, because Preview skips its read when this
    // range equals the pickers'.
    m_shown = f;
}

bool DayBook::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in either picker shows the figures, as the Show button does.
    if (event->type() == QEvent::KeyPress && (watched == m_ui->DTPicker1 || watched == m_ui->DTPicker2)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Command1_Click();
            // The key is consumed here, so the picker doesn't handle it as well.
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

} // namespace cylidex
