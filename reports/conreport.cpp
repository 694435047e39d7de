#include "reports/conreport.h"

#include "reports/listreportlayout.h"

namespace cylidex {

ReportDefinition conreportDefinition()
{
    ReportDefinition r(QStringLiteral("Conreport"), QStringLiteral("Consumer Report"));
    using B = ListColumn::Box;
    // Columns across the 451-point width inside one-inch margins on A4, three
    // points apart. Values made of digits print on one line at their longest:
    // a seven-digit number, a six-digit pin, an eleven-digit phone, a date with
    // its four-digit year, "Commercial". Names and address lines take what is
    // left and wrap inside their columns where they are longer.
    layOutListReport(r, QStringLiteral("Label12"), QStringLiteral("Consumer Report"), 14.25,
                     {
                         {QStringLiteral("Con No:"), 0, 33, {B{QStringLiteral("txtcon_no"), QStringLiteral("con_no")}}},
                         {QStringLiteral("Name"),
                          36,
                          92,
                          {B{QStringLiteral("txtfname"), QStringLiteral("fname"), 0, 45},
                           B{QStringLiteral("txtlname"), QStringLiteral("lname"), 47, 45}}},
                         {QStringLiteral("Address"),
                          131,
                          89,
                          {B{QStringLiteral("txtaline1"), QStringLiteral("aline1")},
                           B{QStringLiteral("txtaline2"), QStringLiteral("aline2"), 0, 0, 1}}},
                         {QStringLiteral("Pin Code:"), 223, 37, {B{QStringLiteral("txtpin"), QStringLiteral("pin")}}},
                         {QStringLiteral("Phone:"), 263, 51, {B{QStringLiteral("txtphone"), QStringLiteral("phone")}}},
                         {QStringLiteral("Date"), 317, 42, {B{QStringLiteral("txtdoc"), QStringLiteral("doc")}}},
                         {QStringLiteral("Last Book"), 362, 42, {B{QStringLiteral("txtlastbook"), QStringLiteral("lastbook")}}},
                         {QStringLiteral("Type"), 407, 44, {B{QStringLiteral("txtctype"), QStringLiteral("ctype")}}},
                     });
    // The last booking is kept as text: a date prints like the date column, "No" as it is.
    r.detail().control(QStringLiteral("txtlastbook"))->textAsDate = true;
    return r;
}

} // namespace cylidex
