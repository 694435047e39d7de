#include "reports/conreport.h"

#include "reports/listreportlayout.h"

namespace cylidex {

ReportDefinition conreportDefinition()
{
    ReportDefinition r(QStringLiteral("Conreport"), QStringLiteral("Consumer Report"));
    using B = ListColumn::Box;
    // Columns across the 451-point width inside one-inch margins on A4, each as
    // wide as its caption or its usual longest value (a ten-digit phone, a date
    // in the long forms of the short date format, "Commercial"), three points apart.
    layOutListReport(r, QStringLiteral("Label12"), QStringLiteral("Consumer Report"), 14.25,
                     {
                         {QStringLiteral("Con No:"), 0, 31, {B{QStringLiteral("txtcon_no"), QStringLiteral("con_no")}}},
                         {QStringLiteral("Name"),
                          34,
                          100,
                          {B{QStringLiteral("txtfname"), QStringLiteral("fname"), 0, 50},
                           B{QStringLiteral("txtlname"), QStringLiteral("lname"), 52, 48}}},
                         {QStringLiteral("Address"),
                          137,
                          77,
                          {B{QStringLiteral("txtaline1"), QStringLiteral("aline1")},
                           B{QStringLiteral("txtaline2"), QStringLiteral("aline2"), 0, 0, 1}}},
                         {QStringLiteral("Pin Code:"), 217, 37, {B{QStringLiteral("txtpin"), QStringLiteral("pin")}}},
                         {QStringLiteral("Phone:"), 257, 47, {B{QStringLiteral("txtphone"), QStringLiteral("phone")}}},
                         {QStringLiteral("Date"), 307, 50, {B{QStringLiteral("txtdoc"), QStringLiteral("doc")}}},
                         {QStringLiteral("Last Book"), 360, 43, {B{QStringLiteral("txtlastbook"), QStringLiteral("lastbook")}}},
                         {QStringLiteral("Type"), 406, 45, {B{QStringLiteral("txtctype"), QStringLiteral("ctype")}}},
                     });
    return r;
}

} // namespace cylidex
