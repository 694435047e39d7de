/*
 * Shows a report one page at a time and lets the user move, zoom, print and export. start() fills
 * the document and lays out page 1; the m_paginate timer then counts the other pages in short
 * slices, so the window keeps answering events. Moving, zooming and resizing end in render(),
 * which paints the current page into an image and hands it to the view, and updateControls()
 * brings the page box, count and actions into line. Work that reads the data source runs through
 * guarded(), where the first StoreError sets m_failed for good, and later guarded work is refused.
 * Nothing is rendered before start().
 */
#include "reports/engine/previewwindow.h"

#include "reports/engine/pageview.h"
#include "shell/interaction.h"
#include "store/storeerror.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

namespace cylidex {

namespace {
// Pagination between events: blocks of keys for at most this long each time.
constexpr int sliceMilliseconds = 15;
// Counting starts once page 1 is on screen, or after this long if it never is.
constexpr int countingFallbackMilliseconds = 200;
// Each percentage is also its entry's item data in the zoom box, by which setZoom() finds the
// entry again.
constexpr int zoomPercents[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};

// Only exactly 1 takes the singular, so zero reads as "0 pages".
QString counted(qint64 n, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}
} // namespace

PreviewWindow::PreviewWindow(std::unique_ptr<ReportDocument> document, FormContext &context, QWidget *parent)
    : QMainWindow(parent), m_document(std::move(document)), m_context(context)
{
    // Closing destroys the window and the document it owns, so it has to be created with new, and
    // no pointer to it may be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(m_document->definition().name());
    setWindowTitle(m_document->definition().caption());

    m_view = new PageView;
    m_view->setObjectName(QStringLiteral("pageView"));
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("pageArea"));
    m_scroll->setWidget(m_view);
    // The view grows to fill a viewport larger than the page, which leaves it the room to centre
    // the page in.
    m_scroll->setWidgetResizable(true);
    m_scroll->setBackgroundRole(QPalette::Dark);
    setCentralWidget(m_scroll);

    m_paginate = new QTimer(this);
    // Single-shot, so each slice decides for itself in paginateSome() whether another follows.
    m_paginate->setSingleShot(true);
    m_paginate->setInterval(0);
    connect(m_paginate, &QTimer::timeout, this, &PreviewWindow::paginateSome);
    connect(m_view, &PageView::firstPainted, this, [this] {
        // A paint that comes before the fallback wait is over cuts the wait to nothing. An
        // inactive timer means there is no counting to hurry, so it is left alone.
        if (m_paginate->isActive())
            m_paginate->start(0);
        Q_EMIT firstPageShown();
    });
    m_rerender = new QTimer(this);
    m_rerender->setSingleShot(true);
    // Each resize event starts these 30 ms again, so dragging the window's edge renders the page
    // once the size has settled and not at every step.
    m_rerender->setInterval(30);
    connect(m_rerender, &QTimer::timeout, this, &PreviewWindow::render);

    buildToolBar();
    // On the screen the program is used on: that of its active window.
    const QWidget *active = QApplication::activeWindow();
    placeOn(active ? active->screen() : QGuiApplication::primaryScreen());
}

void PreviewWindow::placeOn(QScreen *screen)
{
    if (!screen)
        return;
    // 900 x 1000 where the screen's free area has room for it with a title
    // bar and a border, otherwise as much of it as there is; centred across
    // the area, with its title bar at the area's top.
    constexpr int border = 8, titleBar = 32;
    const QRect free = screen->availableGeometry();
    // In a free area of 1366 x 728 the width stays 900 and the height becomes 728 - 32 - 8 = 688.
    const QSize size(std::min(900, free.width() - 2 * border), std::min(1000, free.height() - titleBar - border));
    setScreen(screen);
    resize(size);
    // move() places the window's frame, while size leaves the frame out, hence the step left by
    // one border. In an area 1920 wide starting at 0, the frame goes to 510 - 8 = 502 and the
    // content starts at about 510.
    move(free.left() + (free.width() - size.width()) / 2 - border, free.top());
}

// Defined here because the header only forward-declares QPrinter, and destroying the unique_ptr
// that holds one needs the complete type.
PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::buildToolBar()
{
    QToolBar *bar = addToolBar(tr("Preview"));
    bar->setObjectName(QStringLiteral("previewToolBar"));
    bar->setMovable(false);
    // Every action by keys too: on the menus (Alt), and by its shortcut.
    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QMenu *pages = menuBar()->addMenu(tr("&Page"));
    pages->setObjectName(QStringLiteral("pageMenu"));
    // Puts one action on its menu, on the tool bar unless told otherwise, and on the window
    // itself. It also joins m_actions, the list that fail() disables and updateControls() goes
    // through by object name, so a renamed action must be renamed there too.
    const auto action = [&](QMenu *menu, const QString &name, const QString &text, const QList<QKeySequence> &keys, auto slot,
                            bool onBar = true) {
        auto *a = new QAction(text, this);
        a->setObjectName(name);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        menu->addAction(a);
        if (onBar)
            bar->addAction(a);
        addAction(a);
        m_actions << a;
        return a;
    };
    action(pages, QStringLiteral("actionFirst"), tr("First"), {QKeySequence(Qt::CTRL | Qt::Key_Home)}, [this] { firstPage(); });
    action(pages, QStringLiteral("actionPrevious"), tr("Previous"), {QKeySequence(Qt::Key_PageUp)}, [this] { previousPage(); });
    m_pageBox = new QSpinBox;
    m_pageBox->setObjectName(QStringLiteral("pageBox"));
    m_pageBox->setRange(1, 1);
    // Typing 12 moves once, when the entry is finished, and does not pass through page 1 on the
    // way.
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setAccelerated(true);
    bar->addWidget(m_pageBox);
    // Only a number other than the current page leads to a move. updateControls() blocks this
    // signal while it sets the box, so its own changes do not come back here.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int v) {
        if (v != currentPage())
            goToPage(v);
    });
    m_pageCount = new QLabel;
    m_pageCount->setObjectName(QStringLiteral("pageCountLabel"));
    m_pageCount->setMinimumWidth(80);
    bar->addWidget(m_pageCount);
    action(pages, QStringLiteral("actionNext"), tr("Next"), {QKeySequence(Qt::Key_PageDown)}, [this] { nextPage(); });
    action(pages, QStringLiteral("actionLast"), tr("Last"), {QKeySequence(Qt::CTRL | Qt::Key_End)}, [this] { lastPage(); });
    bar->addSeparator();

    m_zoomBox = new QComboBox;
    m_zoomBox->setObjectName(QStringLiteral("zoomBox"));
    // Negative data marks the two fitting modes, which no percentage can equal. They must stay the
    // first two entries, since setZoom() selects them by index 0 and 1.
    m_zoomBox->addItem(tr("Fit width"), -1);
    m_zoomBox->addItem(tr("Fit page"), -2);
    for (int p : zoomPercents)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(p), p);
    bar->addWidget(m_zoomBox);
    // activated comes only from the user's choice, not from setCurrentIndex(), so setZoom() can
    // select an entry without being called again.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        const int v = m_zoomBox->itemData(index).toInt();
        if (v == -1)
            setZoom(Zoom::FitWidth);
        else if (v == -2)
            setZoom(Zoom::FitPage);
        else
            setZoom(Zoom::Percent, v);
    });
    bar->addSeparator();
    action(file, QStringLiteral("actionPrint"), tr("Print..."), {QKeySequence(Qt::CTRL | Qt::Key_P)}, &PreviewWindow::print);
    action(file, QStringLiteral("actionPageSetup"), tr("Page Setup..."), {}, &PreviewWindow::pageSetup);
    action(file, QStringLiteral("actionExportPdf"), tr("Export PDF..."), {QKeySequence(Qt::CTRL | Qt::Key_E)},
           &PreviewWindow::exportPdfWithDialog);
    action(file, QStringLiteral("actionExportCsv"), tr("Export CSV..."), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
           &PreviewWindow::exportCsvWithDialog);
    file->addSeparator();
    QAction *closing = action(file, QStringLiteral("actionClose"), tr("Close"),
                              {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}, [this] { close(); }, false);
    // Closing stays possible after a failure of the data source.
    m_actions.removeAll(closing);
}

// Runs work and gives true unless a StoreError came out of it; other exceptions pass through.
// Calls may nest, as when countAllPages() renders: the inner call then handles the failure and the
// outer one still gives true. A caller that must know about such a failure has to look at m_failed
// as well.
template <typename F>
bool PreviewWindow::guarded(F &&work)
{
    if (m_failed)
        return false;
    try {
        work();
        return true;
    } catch (const StoreError &e) {
        fail(e);
        return false;
    }
}

void PreviewWindow::fail(const StoreError &error)
{
    // Set before the fatal handler is called, so that anything reaching this window during that
    // call is turned away by guarded() and render().
    m_failed = true;
    m_paginate->stop();
    m_rerender->stop();
    for (QAction *a : std::as_const(m_actions))
        a->setEnabled(false);
    m_pageBox->setEnabled(false);
    m_zoomBox->setEnabled(false);
    m_context.fatal(error.text());
}

bool PreviewWindow::start()
{
    // render() does nothing until this is set, so it has to come before the first one below.
    m_started = true;
    m_page = 0;
    const bool ok = guarded([&] {
        m_document->fill();
        // Only page 1 is asked for here, which is what lets a long report show before its pages
        // are counted.
        m_document->ensurePage(0);
    });
    if (!ok)
        return false;
    render();
    if (!m_document->isPaginated())
        m_paginate->start(countingFallbackMilliseconds);
    updateControls();
    // The arrow keys scroll the page; the actions' keys work from anywhere.
    m_scroll->setFocus();
    // The fill may have succeeded and the painting in render() failed, so the flag is asked and
    // not ok.
    return !m_failed;
}

void PreviewWindow::paginateSome()
{
    guarded([&] {
        QElapsedTimer clock;
        clock.start();
        // The clock is read between steps, so one slow step can run past the 15 ms; a step is not
        // interrupted.
        while (!m_document->isPaginated() && clock.elapsed() < sliceMilliseconds)
            m_document->paginateStep();
    });
    if (m_failed)
        return;
    // Going back through the event loop between slices lets clicks, keys and paints be handled
    // before the next one.
    if (!m_document->isPaginated())
        m_paginate->start(0);
    else if (m_document->printsPageCount())
        render(); // the page count its page prints is in now
    updateControls();
}

// Finishes the pagination in one go. A StoreError is not caught here, so callers wrap this in
// guarded(). A slice still waiting on the timer is harmless afterwards: it finds the report
// paginated and just refreshes what is shown.
void PreviewWindow::countAllPages()
{
    if (m_document->isPaginated())
        return;
    // Every row is read and weighed: on a long report that takes a while.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on a StoreError too; otherwise the wait cursor would stay on for the
    // whole application.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    m_document->paginateAll();
    if (m_document->printsPageCount())
        render();
}

const QImage &PreviewWindow::pageImage() const
{
    return m_view->image();
}

// Numbers below 1 are ignored, which makes previousPage() on page 1 do nothing. A number past the
// end becomes the last page: on page 7 of 7, nextPage() asks for 8, gets 7, and nothing is
// rendered again.
void PreviewWindow::goToPage(int number)
{
    if (m_failed || number < 1)
        return;
    bool exists = false;
    // Laying out as far as the wanted page is enough, so a move forward does not wait for the
    // whole count.
    if (!guarded([&] { exists = m_document->ensurePage(number - 1); }))
        return;
    if (!exists) {
        // Past the end: the last page.
        if (!guarded([&] { countAllPages(); }))
            return;
        number = m_document->knownPageCount();
    }
    if (number - 1 != m_page) {
        m_page = number - 1;
        render();
        // A new page starts at its top, wherever the last one was scrolled to.
        m_scroll->verticalScrollBar()->setValue(0);
    }
    updateControls();
}

void PreviewWindow::lastPage()
{
    if (!guarded([&] { countAllPages(); }))
        return;
    goToPage(m_document->knownPageCount());
}

void PreviewWindow::setZoom(Zoom zoom, int percent)
{
    m_zoom = zoom;
    // Values outside 10 to 800 are pulled to the nearer end, so 5 becomes 10. The fitting modes
    // store the percent too, though unitsPerPoint() does not use it for them.
    m_percent = std::clamp(percent, 10, 800);
    int index = 0;
    if (zoom == Zoom::FitPage)
        index = 1;
    else if (zoom == Zoom::Percent) {
        index = m_zoomBox->findData(m_percent);
        // A percentage not on offer gets an entry of its own at the end: after the two fitting
        // modes and nine percentages, 110 lands at index 11. Asked for again, it is found and not
        // added twice.
        if (index < 0) {
            m_zoomBox->addItem(QStringLiteral("%1%").arg(m_percent), m_percent);
            index = m_zoomBox->count() - 1;
        }
    }
    m_zoomBox->setCurrentIndex(index);
    render();
}

// Logical pixels for one point of the page at the present zoom; render() multiplies this by the
// device pixel ratio.
qreal PreviewWindow::unitsPerPoint() const
{
    const QSizeF page = m_document->pageSize();
    const qreal screen = logicalDpiX() / 72.0;
    // The room around the page (see PageView), and a little to spare.
    constexpr int around = 28;
    // The viewport as it is with no scroll bar shown: what it is now depends
    // on the page last shown.
    const QSize full = m_scroll->maximumViewportSize() - QSize(around, around);
    // The floor of 100 keeps the scale above zero in a window too small for the margins.
    const qreal width = std::max(full.width(), 100);
    const qreal height = std::max(full.height(), 100);
    switch (m_zoom) {
    case Zoom::FitWidth: {
        // A page taller than the window brings up the vertical scroll bar,
        // which takes its width from the page's room.
        const qreal scale = width / page.width();
        // With a viewport of 900 x 1000 and a page of 612 x 792, the width gives 872 / 612 =
        // 1.425, which makes the page 1128 high against 972 of room. The scroll bar will show, so
        // a bar of 16 brings the scale down to 856 / 612 = 1.399.
        if (page.height() * scale <= height)
            return scale;
        const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll->verticalScrollBar());
        return std::max<qreal>(width - bar, 100) / page.width();
    }
    case Zoom::FitPage:
        return std::min(width / page.width(), height / page.height());
    case Zoom::Percent:
        break;
    }
    // At 96 dots per inch and 150 percent this gives 96 / 72 * 1.5 = 2 pixels a point.
    return screen * m_percent / 100.0;
}

void PreviewWindow::render()
{
    if (m_failed || !m_started)
        return;
    const qreal dpr = devicePixelRatioF();
    const qreal scale = unitsPerPoint() * dpr;
    const QSizeF page = m_document->pageSize();
    // Rounded up, so that a fraction of a pixel at the right or bottom edge is not cut off.
    QImage image(QSize(qCeil(page.width() * scale), qCeil(page.height() * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    // The painter lives only inside this call and so has finished with the image before it is
    // passed on. On failure the view keeps the page it had.
    const bool ok = guarded([&] {
        QPainter painter(&image);
        m_document->paintPage(painter, m_page, scale);
    });
    if (!ok)
        return;
    // Set after painting, because scale already includes the ratio; a painter opened on an image
    // that carried it would apply it a second time.
    image.setDevicePixelRatio(dpr);
    m_view->setImage(image);
}

void PreviewWindow::updateControls()
{
    const int known = m_document->knownPageCount();
    const bool done = m_document->isPaginated();
    {
        // Changing the range or value would otherwise emit valueChanged and start a move from
        // within the refresh.
        const QSignalBlocker block(m_pageBox);
        // The box offers only the pages known so far, and its range widens as the count goes on.
        m_pageBox->setRange(1, std::max(1, known));
        m_pageBox->setValue(currentPage());
    }
    m_pageCount->setText(done ? tr("of %1").arg(known) : tr("of %1...").arg(known));
    // While counting goes on, Next and Last stay enabled even on the last known page: on page 3 of
    // "3..." there may be a fourth. Once the count is done, 3 < 3 fails and both are disabled.
    // Actions not named here keep their state.
    for (QAction *a : std::as_const(m_actions)) {
        const QString n = a->objectName();
        if (n == QLatin1String("actionFirst") || n == QLatin1String("actionPrevious"))
            a->setEnabled(!m_failed && m_page > 0);
        else if (n == QLatin1String("actionNext") || n == QLatin1String("actionLast"))
            a->setEnabled(!m_failed && (!done || m_page + 1 < known));
        else if (n == QLatin1String("actionExportCsv"))
            a->setEnabled(!m_failed && m_document->hasBoundFields()); // the invoice has no rows to export
    }
}

void PreviewWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // A fixed percentage does not depend on the window's size, so only the fitting modes need a
    // new image.
    if (m_zoom != Zoom::Percent && m_started)
        m_rerender->start();
}

// Made on first use and kept with the window, so the page set-up and print dialogs share one
// printer and open with its earlier settings.
QPrinter &PreviewWindow::printer()
{
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        m_printer->setPageLayout(m_document->pageLayout());
        m_printer->setDocName(m_document->definition().caption());
    }
    return *m_printer;
}

void PreviewWindow::showStatus(const QString &text)
{
    statusBar()->showMessage(text);
    // The window answers no events while it writes: the line is painted now.
    statusBar()->repaint();
}

ReportDocument::Progress PreviewWindow::progressLine(const QString &doing)
{
    // The first page, then a line a few times a second and the last, so
    // that a long report shows it moving and a short one costs nothing.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [this, doing, clock](int done, int total) {
        // Of 100 pages, 1 and 100 are always reported, and 2 to 99 only when 150 ms have passed
        // since the last line.
        if (done > 1 && done < total && clock->elapsed() < 150)
            return;
        clock->restart();
        showStatus(doing.arg(done).arg(total));
    };
}

bool PreviewWindow::printTo(QPrinter &target)
{
    bool printed = false;
    QString error;
    int pages = 0;
    {
        // The block ends the wait cursor before any message box opens. The same shape is used in
        // both exports.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        // Two failures are told apart: a StoreError has already gone to the fatal handler and
        // needs no more words, while printed left false means the printing failed and error says
        // why.
        if (!guarded([&] { printed = m_document->print(target, &error, progressLine(tr("Printing page %1 of %2...")), &pages); }))
            return false;
    }
    updateControls();
    if (!printed) {
        showStatus(tr("Not printed"));
        m_context.ui.message(error, tr("Print"));
        return false;
    }
    showStatus(tr("Sent %1 to %2").arg(counted(pages, tr("page"), tr("pages")),
                                       target.outputFileName().isEmpty() ? target.printerName()
                                                                         : QDir::toNativeSeparators(target.outputFileName())));
    return true;
}

void PreviewWindow::print()
{
    // The dialog's page range needs the final count, so counting comes before it.
    if (!guarded([&] { countAllPages(); }))
        return;
    updateControls();
    QPrinter &p = printer();
    QPrintDialog dialog(&p, this);
    dialog.setWindowTitle(tr("Print %1").arg(m_document->definition().caption()));
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile
                      | QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(1, m_document->knownPageCount());
    if (dialog.exec() == QDialog::Accepted) {
        settleAfterDialog();
        printTo(p);
    }
}

void PreviewWindow::setPageLayout(const QPageLayout &layout)
{
    // Starts from the report's own layout and takes over just the paper size and orientation.
    QPageLayout l = m_document->pageLayout();
    l.setPageSize(layout.pageSize());
    l.setOrientation(layout.orientation());
    // The report keeps its own one-inch margins on whatever paper it is given.
    m_document->setPageLayout(l);
    // Kept before m_page goes back to 0, because the old page may not exist on the new paper. From
    // page 9 of a report that now has 6, goToPage() ends on 6.
    const int wanted = currentPage();
    m_page = 0;
    if (!guarded([&] { m_document->ensurePage(0); }))
        return;
    goToPage(wanted);
    // goToPage() renders only when the page number changes, so a reader on page 1 would still see
    // the old paper without this.
    render();
    if (!m_document->isPaginated())
        m_paginate->start(0);
    updateControls();
}

void PreviewWindow::pageSetup()
{
    QPrinter &p = printer();
    QPageSetupDialog dialog(&p, this);
    if (dialog.exec() == QDialog::Accepted)
        setPageLayout(p.pageLayout());
}

void PreviewWindow::settleAfterDialog()
{
    // The window under a dialog that just closed is painted before a long
    // piece of work, which answers no events until it ends.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Looks for a cause after a write has failed, from the most basic on: a missing folder, then one
// that is no folder, then one without write permission. The system's own text is used only when
// the folder is not to blame.
QString PreviewWindow::whyNotWritten(const QString &path, const QString &systemText)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    const QString where = QDir::toNativeSeparators(folder.absoluteFilePath());
    if (!folder.exists())
        return tr("the folder %1 does not exist").arg(where);
    if (!folder.isDir())
        return tr("%1 is not a folder").arg(where);
    if (!folder.isWritable())
        return tr("the folder %1 cannot be written to").arg(where);
    return systemText.isEmpty() ? tr("the system gave no reason") : systemText;
}

bool PreviewWindow::exportPdf(const QString &path)
{
    bool ok = false;
    QString error;
    int pages = 0;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        m_paginate->stop();
        showStatus(tr("Counting the pages..."));
        if (!guarded([&] { ok = m_document->exportPdf(path, &error, progressLine(tr("Writing page %1 of %2...")), &pages); }))
            return false;
    }
    // Writing the file may have completed the page count, so the controls are refreshed even when
    // the export failed.
    updateControls();
    if (m_document->printsPageCount())
        render(); // the count is in
    if (!ok) {
        showStatus(tr("Not saved"));
        m_context.ui.message(tr("The file %1 could not be written: %2").arg(QDir::toNativeSeparators(path), whyNotWritten(path, error)),
                             tr("Export"));
        return false;
    }
    showStatus(tr("Saved %1 to %2").arg(counted(pages, tr("page"), tr("pages")), QDir::toNativeSeparators(path)));
    return true;
}

bool PreviewWindow::exportCsv(const QString &path)
{
    // A report without bound columns would give an empty file.
    if (!m_document->hasBoundFields())
        return false;
    bool ok = false;
    QString error;
    qint64 rows = 0;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        showStatus(tr("Writing the rows..."));
        if (!guarded([&] { ok = m_document->exportCsv(path, &error, &rows); }))
            return false;
    }
    if (!ok) {
        showStatus(tr("Not saved"));
        m_context.ui.message(tr("The file %1 could not be written: %2").arg(QDir::toNativeSeparators(path), whyNotWritten(path, error)),
                             tr("Export"));
        return false;
    }
    showStatus(tr("Saved %1 to %2").arg(counted(rows, tr("row"), tr("rows")), QDir::toNativeSeparators(path)));
    return true;
}

QString PreviewWindow::suggestedPath(const QString &suffix) const
{
    // The report's own name, made safe for a file name: a value printed in
    // it (a number held as text) cannot name a folder or a device.
    QString name = m_document->definition().fileName();
    // Characters become dashes one for one, so "2024/07: 12" gives "2024-07- 12". A tab or line
    // break counts as below a space and becomes a dash too.
    for (QChar &c : name)
        if (c < QLatin1Char(' ') || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('-');
    name = name.trimmed();
    // An empty name becomes "Report", and ".notes" becomes "Report.notes", which is no longer a
    // hidden file where a leading dot means that.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("Report"));
    return QDir(exportFolder()).filePath(name + suffix);
}

QString &PreviewWindow::exportFolder()
{
    // Where the last export of this run went: the next one is offered there.
    static QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Checked at every call, since a folder may have been removed since the last export; home then
    // takes its place. The reference returned is to one string shared by all preview windows, and
    // askPath() assigns through it.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folder;
}

QString PreviewWindow::askPath(const QString &title, const QString &suffix, const QString &filter)
{
    QString path = m_context.ui.saveFileName(this, title, suggestedPath(suffix), filter);
    // An empty path means that no file was chosen; both callers then stop without a message.
    if (path.isEmpty())
        return path;
    // "march" becomes "march.pdf", while "march.txt" is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += suffix;
    // Remembered as soon as a path is chosen, whether or not the writing then succeeds.
    exportFolder() = QFileInfo(path).absolutePath();
    settleAfterDialog();
    return path;
}

void PreviewWindow::exportPdfWithDialog()
{
    const QString path = askPath(tr("Export to PDF"), QStringLiteral(".pdf"), tr("PDF files (*.pdf)"));
    if (!path.isEmpty())
        exportPdf(path);
}

void PreviewWindow::exportCsvWithDialog()
{
    // Asked before the dialog, so that nobody picks a file for an export that would write nothing.
    if (!m_document->hasBoundFields())
        return;
    const QString path = askPath(tr("Export to CSV"), QStringLiteral(".csv"), tr("CSV files (*.csv)"));
    if (!path.isEmpty())
        exportCsv(path);
}

} // namespace cylidex
