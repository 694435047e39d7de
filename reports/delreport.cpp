#include "reports/delreport.h"

#include "reports/listreportlayout.h"

namespace cylidex {

ReportDefinition delreportDefinition()
{
    ReportDefinition r(QStringLiteral("Delreport"), QStringLiteral("Delivery Report"));
    using B = ListColumn::Box;
    // The amount is wide enough for 15 significant digits with a decimal point
    // and a sign; every other column for its caption and its values.
    layOutListReport(r, QStringLiteral("Label6"), QStringLiteral("Delivery Report"), 12,
                     {
                         {QStringLiteral("Delivery ID"), 0, 66, {B{QStringLiteral("txtdel_id"), QStringLiteral("del_id")}}},
                         {QStringLiteral("Book ID"), 74, 66, {B{QStringLiteral("txtbook_id"), QStringLiteral("book_id")}}},
                         {QStringLiteral("Date of Delivery"), 148, 66, {B{QStringLiteral("txtdod"), QStringLiteral("dod")}}},
                         {QStringLiteral("Consumer No:"), 222, 66, {B{QStringLiteral("txtcon_no"), QStringLiteral("con_no")}}},
                         {QStringLiteral("No of Cylinder"), 296, 66, {B{QStringLiteral("txtnoc"), QStringLiteral("noc")}}},
                         {QStringLiteral("Amount"), 371, 80, {B{QStringLiteral("txtprice"), QStringLiteral("price")}}},
                     });
    return r;
}

} // namespace cylidex
