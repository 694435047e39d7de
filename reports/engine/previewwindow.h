#pragma once

#include "reports/engine/reportdocument.h"
#include "shell/formhost.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QScreen;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace cylidex {

class PageView;
class StoreError;

// The preview window of a report: a non-modal window of its own, titled with
// the report's caption. Page 1 shows at once while the page count fills in
// a block at a time between events; only the page on screen is held. From
// here the user moves between pages, zooms, prints, sets up the page and
// exports to PDF or CSV. A failure of the data source goes to the context's
// fatal handler, and the window stops working.
class PreviewWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum class Zoom { FitWidth, FitPage, Percent };

    PreviewWindow(std::unique_ptr<ReportDocument> document, FormContext &context, QWidget *parent = nullptr);
    ~PreviewWindow() override;

    // Sizes and places the window within the screen's free area.
    void placeOn(QScreen *screen);

    // Fills the report from its rows as they are now and shows page 1; false
    // when the data source failed (the fatal handler has been called).
    bool start();

    ReportDocument &document() { return *m_document; }
    // The page on screen, from 1.
    int currentPage() const { return m_page + 1; }
    bool isPaginated() const { return m_document->isPaginated(); }
    bool hasFailed() const { return m_failed; }
    // The page on screen as last rendered.
    const QImage &pageImage() const;

    // Moves to page `number` (from 1), within the report's pages.
    void goToPage(int number);
    void firstPage() { goToPage(1); }
    void previousPage() { goToPage(currentPage() - 1); }
    void nextPage() { goToPage(currentPage() + 1); }
    void lastPage();

    void setZoom(Zoom zoom, int percent = 100);
    Zoom zoom() const { return m_zoom; }
    int zoomPercent() const { return m_percent; }

    // Export and print without their dialogs, with a wait cursor and their
    // progress on the status bar, then what was saved or printed; false when
    // the file or printer failed (the reason is shown in a message box, and a
    // file is either whole or not there). CSV export of a report without
    // bound columns (the invoice) writes nothing and gives false.
    bool exportPdf(const QString &path);
    bool exportCsv(const QString &path);
    bool printTo(QPrinter &printer);
    // Paper and orientation, as page set-up changes them; the report is paginated afresh.
    void setPageLayout(const QPageLayout &layout);

Q_SIGNALS:
    // Page 1 has been painted on screen.
    void firstPageShown();

public Q_SLOTS:
    void print();
    void pageSetup();
    void exportPdfWithDialog();
    void exportCsvWithDialog();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildToolBar();
    void paginateSome();
    void countAllPages();
    void render();
    void updateControls();
    void fail(const StoreError &error);
    void showStatus(const QString &text);
    // Progress of a long piece of work on the status bar; `doing` takes the
    // pages done and their count.
    ReportDocument::Progress progressLine(const QString &doing);
    void settleAfterDialog();
    static QString whyNotWritten(const QString &path, const QString &systemText);
    QString suggestedPath(const QString &suffix) const;
    static QString &exportFolder();
    QString askPath(const QString &title, const QString &suffix, const QString &filter);
    qreal unitsPerPoint() const;
    QPrinter &printer();
    template <typename F>
    bool guarded(F &&work);

    std::unique_ptr<ReportDocument> m_document;
    FormContext &m_context;
    std::unique_ptr<QPrinter> m_printer;
    int m_page = 0;
    Zoom m_zoom = Zoom::FitWidth;
    int m_percent = 100;
    bool m_failed = false;
    bool m_started = false;

    PageView *m_view = nullptr;
    QScrollArea *m_scroll = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_pageCount = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QTimer *m_paginate = nullptr;
    QTimer *m_rerender = nullptr;
    QList<QAction *> m_actions;
};

} // namespace cylidex
