#pragma once

#include "reports/engine/reportdefinition.h"

namespace cylidex {

// Delreport: every delivery, bound to the data environment's command Delivery.
ReportDefinition delreportDefinition();

} // namespace cylidex
