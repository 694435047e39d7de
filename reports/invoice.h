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

// Fills the invoice's value labels through `session` (opened here and closed
// when done) for one delivery row: the row whose identity a form handed in
// invoiceDeliveryRow() (and takes it), otherwise the first row
// numbered searchNo. Its own consumer, count and price fill the page. With no
// delivery found by number, the consumer is conNo's and the count cylQty, and
// the delivery's labels stay as designed; a consumer not found leaves its
// labels so. False, with nothing filled, when the handed row is gone.
// Failures of the data source throw StoreError.
bool DataReport_Initialize(ReportDefinition &report, TableSession &session);

// Shows the delivery invoice DataReport1 for the delivery named by the
// hand-off variables, in its own preview window, filled afresh; an invoice
// window already open is replaced. A handed delivery row that is gone shows
// "No record found" (title "Error") instead. nullptr when nothing was shown.
QWidget *showInvoice(FormContext &context);

} // namespace cylidex
