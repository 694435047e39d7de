#pragma once

#include <QDate>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QtGlobal>

namespace cylidex {

// The one-cylinder rule: a domestic consumer books one cylinder at a time, so
// a count whose leading number is above 1 ("2", "3 cylinders") breaks it.
// Commercial consumers book any count.
bool breaksOneCylinderRule(bool domestic, QStringView countText);
// Whether a count asks for more than one cylinder, whoever books it.
bool asksSeveralCylinders(QStringView countText);
// The refusal shown for a booking that breaks the one-cylinder rule.
QString oneCylinderMessage();

// The day gap the 45-day rule judges: the days from the last booking to the
// booking's date (negative when the date lies before the last booking). A
// commercial consumer is not held to the rule: its gap counts as 50.
qint32 bookingDayGap(QDate lastBooking, QDate date, bool commercial);
// The 45-day rule: a gap of 45 days or fewer is too soon; from the 46th day on
// the consumer may book again.
bool tooSoonToBook(qint32 dayGap);
// The refusal shown for a booking that comes too soon.
QString tooSoonMessage();

// Whether a consumer's last booking says it never booked ("No" exactly, as a
// new consumer is stored): its gap is measured from the form's initial date.
bool neverBooked(const QVariant &lastbook);

// What a cancelled booking resets: the last booking date of a domestic
// consumer (or of one the table lacks, which counts as domestic) goes back to
// a fixed date far in the past, so that the consumer may book again at once; a
// commercial consumer keeps its date.
bool cancelResetsLastBooking(bool consumerFound, const QVariant &ctype);
// The stored text of that fixed date, 11 November 2005.
QString lastBookingAfterCancel();

} // namespace cylidex
