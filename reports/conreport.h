#pragma once

#include "reports/reportdefinition.h"

namespace cylidex {

// Conreport: every consumer, bound to the data environment's command Consumer.
ReportDefinition conreportDefinition();

} // namespace cylidex
