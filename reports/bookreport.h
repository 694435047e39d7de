#pragma once

#include "reports/engine/reportdefinition.h"

namespace cylidex {

// Bookreport: every booking, bound to the data environment's command Booking.
ReportDefinition bookreportDefinition();

} // namespace cylidex
