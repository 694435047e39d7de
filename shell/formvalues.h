#pragma once

#include "agency/cylindertype.h"
#include "shell/characterlimit.h"
#include "store/values.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QVariant>
#include <algorithm>

namespace cylidex {

// Puts a text into a box whole. A box's length limit bounds what the clerk
// types; QLineEdit::setText would cut a longer stored value to it, and an
// Update would then write the cut value back. The box keeps its own limit
// (counted in characters) for what the clerk types into it afterwards.
inline void showWhole(QLineEdit *box, const QString &text)
{
    if (CharacterLimit *limit = CharacterLimit::on(box)) {
        limit->showWhole(text);
        return;
    }
    if (box->maxLength() < text.size())
        box->setMaxLength(int(text.size()));
    box->setText(text);
}

// Shows a consumer's cylinder type on the two option buttons: a commercial one
// selects Commercial and disables Domestic; any other selects Domestic and
// disables Commercial (also when the buttons showed another consumer before).
inline void showCylinderType(QRadioButton *domestic, QRadioButton *commercial, const QVariant &ctype)
{
    const bool isComm = isCommercial(ctype);
    (isComm ? commercial : domestic)->setChecked(true);
    commercial->setEnabled(isComm);
    domestic->setEnabled(!isComm);
}

// The system's short date format with a four-digit year.
inline QString shortDateFormat()
{
    return fourDigitYearFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
}

// Lets a date be typed with its separators: "15/01/1999" as typed. A picker
// moves on by itself once a section is full ("15" fills the day), and then
// also takes the separator typed next as a move, which would skip the month
// and put "01" into the year (15/12/0119). A separator typed straight after
// such an automatic move is therefore dropped.
class TypedSeparators : public QObject
{
public:
    explicit TypedSeparators(QDateEdit *picker) : QObject(picker), m_picker(picker) { picker->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_picker)
            return false;
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) {
            m_digitSection = -1;
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        const QString text = key->text();
        const bool printable = text.size() == 1 && text[0].isPrint();
        if (printable && text[0].isDigit()) {
            m_digitSection = m_picker->currentSectionIndex(); // the section this digit goes into
            return false;
        }
        const bool separator = printable && !text[0].isLetter();
        const bool movedOn = m_digitSection >= 0 && m_picker->currentSectionIndex() != m_digitSection;
        m_digitSection = -1;
        return separator && movedOn;
    }

private:
    QDateEdit *m_picker;
    int m_digitSection = -1;
};

// Lets a picker show every date a date column can hold that the toolkit can
// show, from 1 January 100 (the toolkit's own lower limit) to 31 December 9999,
// and lets dates be typed with their separators.
inline void prepareDatePicker(QDateEdit *picker)
{
    picker->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
    new TypedSeparators(picker);
}

// Shows the pickers' dates in the system's short date format, its year widened
// to four digits (see prepareDatePicker for the rest).
inline void useShortDateFormat(std::initializer_list<QDateEdit *> pickers)
{
    const QString format = shortDateFormat();
    for (QDateEdit *picker : pickers) {
        prepareDatePicker(picker);
        picker->setDisplayFormat(format);
    }
}

// Whether the picker can show the date exactly: a valid date within its range.
inline bool canShow(const QDateEdit *picker, const QDate &date)
{
    return date.isValid() && date >= picker->minimumDate() && date <= picker->maximumDate();
}

// Sets a date picker from a date column. An empty column, or a date the picker
// cannot show (it would show its nearest limit instead), leaves it as it was.
inline void showDate(QDateEdit *picker, const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate && canShow(picker, value.toDate()))
        picker->setDate(value.toDate());
}

// A picker loaded from a date column that the form may write back. The
// column is written only once the user has changed the picker: an untouched
// date keeps its stored text whole (a time of day a row the program did not
// make holds, '2021-04-05 10:30:00', included), and when the stored value
// could not be shown (empty, unreadable, or before the picker's first date)
// an unrelated update never puts the picker's stand-in date over it.
class StoredDate
{
public:
    StoredDate() = default;
    StoredDate(const StoredDate &) = delete;
    StoredDate &operator=(const StoredDate &) = delete;
    ~StoredDate() { QObject::disconnect(m_watch); }

    // Shows the column's value on the picker and starts watching it for changes.
    void show(QDateEdit *picker, const QVariant &value)
    {
        QObject::disconnect(m_watch);
        m_loaded = true;
        if (value.typeId() == QMetaType::QDate && canShow(picker, value.toDate()))
            picker->setDate(value.toDate());
        m_changed = false;
        m_watch = QObject::connect(picker, &QDateEdit::dateChanged, picker, [this] { m_changed = true; });
    }

    // Whether the picker's date is to be written to the column: when the user
    // has changed it since it was shown (a picker never shown writes its date).
    bool writesBack() const { return !m_loaded || m_changed; }

private:
    bool m_loaded = false;
    bool m_changed = false;
    QMetaObject::Connection m_watch;
};

// The number in a field, rounded to a whole number; 0 when there is none or it
// lies outside the 32-bit range.
inline qint32 wholeNumberIn(const QString &text)
{
    return leadingWholeNumber(text).value_or(0);
}

} // namespace cylidex
