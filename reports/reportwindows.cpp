/*
 * Opens report previews and closes them again, finding the open ones among the application's
 * top-level widgets instead of keeping a list.
 */
#include "reports/reportwindows.h"

#include "reports/engine/previewwindow.h"

#include <QApplication>

namespace cylidex {

PreviewWindow *showPreview(ReportDefinition definition, std::shared_ptr<RowSource> rows, FormContext &context)
{
    auto *window = new PreviewWindow(std::make_unique<ReportDocument>(std::move(definition), std::move(rows)), context);
    // A window that fails to start was never shown, so it is deleted here.
    if (!window->start()) {
        delete window;
        return nullptr;
    }
    window->show();
    return window;
}

void closeAllReports()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *preview = qobject_cast<PreviewWindow *>(w))
            preview->close();
}

} // namespace cylidex
