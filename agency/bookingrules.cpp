/*
 * Decides whether a booking may be made and holds the refusal texts. The 45-day wait takes two
 * calls: bookingDayGap gives the gap and tooSoonToBook judges it.
 */
#include "agency/bookingrules.h"

#include "agency/cylindertype.h"
#include "store/values.h"

namespace cylidex {

bool asksSeveralCylinders(QStringView countText)
{
    return leadingNumber(countText) > 1;
}

bool breaksOneCylinderRule(bool domestic, QStringView countText)
{
    return domestic && asksSeveralCylinders(countText);
}

QString oneCylinderMessage()
{
    return QStringLiteral("Domestic consumers cannot book more than 1 cylinder");
}

qint32 bookingDayGap(QDate lastBooking, QDate date, bool commercial)
{
    // This must stay above the 45 in tooSoonToBook, so that a commercial booking passes whatever
    // its two dates are.
    if (commercial)
        return 50;
    // Both dates lie within the years 100 to 9999, so the gap fits 32 bits.
    return qint32(lastBooking.daysTo(date));
}

bool tooSoonToBook(qint32 dayGap)
{
    return dayGap <= 45;
}

QString tooSoonMessage()
{
    return QStringLiteral("Last delivery less than 45days");
}

bool neverBooked(const QVariant &lastbook)
{
    return equalsText(lastbook, u"No");
}

bool cancelResetsLastBooking(bool consumerFound, const QVariant &ctype)
{
    return !consumerFound || !isCommercial(ctype);
}

QString lastBookingAfterCancel()
{
    return QStringLiteral("11/11/2005");
}

} // namespace cylidex
