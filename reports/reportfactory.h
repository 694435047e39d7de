#pragma once

#include "reports/engine/reportdefinition.h"
#include "reports/engine/rowsource.h"
#include "shell/formhost.h"

#include <QWidget>
#include <memory>

namespace cylidex {

class PreviewWindow;

// Builds the report, fills it from its table as it is now and opens its
// preview window (top-level, non-modal, titled with the report's caption,
// named after the report). A failure of the data source goes to
// context.fatal and gives nullptr. The context must outlive the window.
QWidget *showReport(ReportId id, FormContext &context);

// Opens a preview window for any report over its rows: what showReport does
// after choosing the layout and the command. The invoice uses it too.
PreviewWindow *showPreview(ReportDefinition definition, std::shared_ptr<RowSource> rows, FormContext &context);

// Closes every open preview window (for the main window, when the program ends).
void closeAllReports();

} // namespace cylidex
