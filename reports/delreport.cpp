#include "reports/delreport.h"

#include "reports/listreportlayout.h"

namespace cylidex {

ReportDefinition delreportDefinition()
{
    ReportDefinition r(QStringLiteral("Delreport"), QStringLiteral("Delivery Report"));
    using B = ListColumn::Box;
    layOutListReport(r, QStringLiteral("Label6"), QStringLiteral("Delivery Report"), 12,
                     {
                         {QStringLiteral("Delivery ID"), 0, 68, {B{QStringLiteral("txtdel_id"), QStringLiteral("del_id")}}},
                         {QStringLiteral("Book ID"), 76, 68, {B{QStringLiteral("txtbook_id"), QStringLiteral("book_id")}}},
                         {QStringLiteral("Date of Delivery"), 152, 68, {B{QStringLiteral("txtdod"), QStringLiteral("dod")}}},
                         {QStringLiteral("Consumer No:"), 228, 68, {B{QStringLiteral("txtcon_no"), QStringLiteral("con_no")}}},
                         {QStringLiteral("No of Cylinder"), 304, 68, {B{QStringLiteral("txtnoc"), QStringLiteral("noc")}}},
                         {QStringLiteral("Amount"), 380, 71, {B{QStringLiteral("txtprice"), QStringLiteral("price")}}},
                     });
    return r;
}

} // namespace cylidex
