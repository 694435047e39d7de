#pragma once

#include "reports/engine/reportdefinition.h"

#include <QWidget>

namespace cylidex {

struct FormContext;
class TableSession;

// The layout of the delivery invoice DataReport1: the letterhead with the logo
// in the report header, the invoice proper in the page header, and value labels
// Label18 to Label31 that show their own names until they are filled.
ReportDefinition invoiceDefinition();

// Fills the invoice's value labels for the delivery, consumer and number of
// cylinders named by the hand-off variables searchNo, conNo and cylQty, through
// `session` (opened here and closed when done). A delivery or consumer that is
// not found leaves its labels as designed. Failures of the data source throw
// StoreError.
void DataReport_Initialize(ReportDefinition &report, TableSession &session);

// Shows the delivery invoice DataReport1 for the delivery named by the
// hand-off variables, in its own preview window, filled afresh; an invoice
// window already open is replaced. nullptr when nothing was shown.
QWidget *showInvoice(FormContext &context);

} // namespace cylidex
