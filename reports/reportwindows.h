#pragma once

#include "reports/engine/reportdefinition.h"
#include "reports/engine/rowsource.h"
#include "shell/formhost.h"

#include <memory>

namespace cylidex {

class PreviewWindow;

// Opens a preview window for any report over its rows (top-level,
// non-modal, titled with the report's caption, named after the report):
// every report of the agency is shown through it. Gives nullptr when the
// first page cannot be made (the failure went to context.fatal). The context
// must outlive the window.
PreviewWindow *showPreview(ReportDefinition definition, std::shared_ptr<RowSource> rows, FormContext &context);

// Closes every open preview window (for the main window, when the program ends).
void closeAllReports();

} // namespace cylidex
