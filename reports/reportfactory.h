#pragma once

#include "shell/formhost.h"

#include <QWidget>
#include <memory>

namespace cylidex {

// Builds the report, fills it from its table as it is now and opens its
// preview window (top-level, non-modal, titled with the report's caption,
// named after the report). A failure of the data source goes to
// context.fatal and gives nullptr. The context must outlive the window.
QWidget *showReport(ReportId id, FormContext &context);

} // namespace cylidex
