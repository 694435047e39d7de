#pragma once

#include "reports/engine/reportdefinition.h"

namespace cylidex {

// Conreport: every consumer, bound to the data environment's command Consumer.
ReportDefinition conreportDefinition();

} // namespace cylidex
