#include "reports/conreport.h"

#include "reports/listreportlayout.h"

namespace cylidex {

ReportDefinition conreportDefinition()
{
    ReportDefinition r(QStringLiteral("Conreport"), QStringLiteral("Consumer Report"));
    using B = ListColumn::Box;
    // Columns across the 451-point width inside one-inch margins on A4.
    layOutListReport(r, QStringLiteral("Label12"), QStringLiteral("Consumer Report"), 14.25,
                     {
                         {QStringLiteral("Con No:"), 0, 34, {B{QStringLiteral("txtcon_no"), QStringLiteral("con_no")}}},
                         {QStringLiteral("Name"),
                          37,
                          104,
                          {B{QStringLiteral("txtfname"), QStringLiteral("fname"), 0, 50},
                           B{QStringLiteral("txtlname"), QStringLiteral("lname"), 53, 51}}},
                         {QStringLiteral("Address"),
                          144,
                          92,
                          {B{QStringLiteral("txtaline1"), QStringLiteral("aline1")},
                           B{QStringLiteral("txtaline2"), QStringLiteral("aline2"), 0, 0, 1}}},
                         {QStringLiteral("Pin Code:"), 239, 36, {B{QStringLiteral("txtpin"), QStringLiteral("pin")}}},
                         {QStringLiteral("Phone:"), 278, 50, {B{QStringLiteral("txtphone"), QStringLiteral("phone")}}},
                         {QStringLiteral("Date"), 331, 34, {B{QStringLiteral("txtdoc"), QStringLiteral("doc")}}},
                         {QStringLiteral("Last Book"), 368, 38, {B{QStringLiteral("txtlastbook"), QStringLiteral("lastbook")}}},
                         {QStringLiteral("Type"), 408, 43, {B{QStringLiteral("txtctype"), QStringLiteral("ctype")}}},
                     });
    return r;
}

} // namespace cylidex
