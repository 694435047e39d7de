/*
 * Builds the definition of the booking list: layOutListReport gets the title and five columns,
 * each with its caption and one box that pairs a control name with a field name.
 */
#include "reports/bookreport.h"

#include "reports/listreportlayout.h"

namespace cylidex {

ReportDefinition bookreportDefinition()
{
    ReportDefinition r(QStringLiteral("Bookreport"), QStringLiteral("Booking Report"));
    using B = ListColumn::Box;
    // Columns start 90 points apart and the first four are 80 wide, which leaves 10 between them;
    // the last is 91 wide and ends at 360 + 91 = 451.
    layOutListReport(r, QStringLiteral("Label5"), QStringLiteral("Booking Report"), 12,
                     {
                         {QStringLiteral("Booking ID"), 0, 80, {B{QStringLiteral("txtbook_id"), QStringLiteral("book_id")}}},
                         {QStringLiteral("Consumer No:"), 90, 80, {B{QStringLiteral("txtcon_no"), QStringLiteral("con_no")}}},
                         {QStringLiteral("Date of Booking"), 180, 80, {B{QStringLiteral("txtdob"), QStringLiteral("dob")}}},
                         {QStringLiteral("No of cylinder:"), 270, 80, {B{QStringLiteral("txtnoc"), QStringLiteral("noc")}}},
                         {QStringLiteral("Status"), 360, 91, {B{QStringLiteral("txtstat"), QStringLiteral("stat")}}},
                     });
    return r;
}

} // namespace cylidex
