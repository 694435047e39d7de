#include "shell/characterlimit.h"

#include <QLineEdit>
#include <QList>
#include <QTextBoundaryFinder>
#include <QWidget>
#include <algorithm>

namespace cylidex {

namespace {

// QLineEdit's own limit when none is set; it counts UTF-16 units, so it is
// kept at least this high wherever a CharacterLimit does the counting.
constexpr int noUnitLimit = 32767;

} // namespace

qsizetype characterCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

CharacterLimit::CharacterLimit(QLineEdit *box, int limit)
    : QValidator(box), m_box(box), m_limit(limit), m_accepted(box->text())
{
    connect(box, &QLineEdit::textChanged, this, [this](const QString &text) { m_accepted = text; });
    if (box->maxLength() < noUnitLimit)
        box->setMaxLength(noUnitLimit);
    box->setValidator(this);
}

CharacterLimit *CharacterLimit::of(const QLineEdit *box)
{
    return qobject_cast<CharacterLimit *>(const_cast<QValidator *>(box->validator()));
}

CharacterLimit *CharacterLimit::on(QLineEdit *box)
{
    if (CharacterLimit *limit = of(box))
        return limit;
    if (box->validator() || box->maxLength() >= noUnitLimit)
        return nullptr;
    return new CharacterLimit(box, box->maxLength());
}

void CharacterLimit::showWhole(const QString &text)
{
    m_showing = true;
    if (m_box->maxLength() < text.size())
        m_box->setMaxLength(int(text.size()));
    m_box->setText(text);
    m_showing = false;
}

QValidator::State CharacterLimit::validate(QString &text, int &pos) const
{
    // A text of no more UTF-16 units than the limit holds no more characters.
    if (m_showing || text.size() <= m_limit || characterCount(text) <= m_limit)
        return Acceptable;
    // What the edit inserted ends at the cursor, before what followed it in
    // the text before the edit, and starts where the text first differs from
    // that one, at the start of a character.
    const qsizetype cursor = std::clamp<qsizetype>(pos, 0, text.size());
    const QStringView following = QStringView(text).mid(cursor);
    const qsizetype oldHead = m_accepted.endsWith(following) ? m_accepted.size() - following.size() : m_accepted.size();
    qsizetype from = 0;
    while (from < cursor && from < oldHead && text[from] == m_accepted[from])
        ++from;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    boundaries.setPosition(from);
    if (!boundaries.isAtBoundary())
        from = std::max<qsizetype>(boundaries.toPreviousBoundary(), 0);
    const QString inserted = text.mid(from, cursor - from);
    if (inserted.isEmpty())
        return Acceptable; // only taken away: a longer shown value may stay longer
    const QString before = text.left(from);
    const QString after = text.mid(cursor);
    // The ends of the inserted characters; as many are kept as fit.
    QList<qsizetype> ends;
    QTextBoundaryFinder inInserted(QTextBoundaryFinder::Grapheme, inserted);
    for (qsizetype end = inInserted.toNextBoundary(); end != -1; end = inInserted.toNextBoundary())
        ends << end;
    const auto with = [&](qsizetype kept) { return before + inserted.left(kept > 0 ? ends[kept - 1] : 0) + after; };
    const qsizetype room = m_limit - characterCount(QString(before + after));
    qsizetype kept = std::clamp<qsizetype>(room, 0, ends.size());
    // Joined to the text around it, a character may merge with or split a neighbour.
    while (kept > 0 && characterCount(with(kept)) > m_limit)
        --kept;
    text = with(kept);
    pos = int(from + (kept > 0 ? ends[kept - 1] : 0));
    return Acceptable;
}

void limitTypingByCharacters(QWidget *form)
{
    for (QLineEdit *box : form->findChildren<QLineEdit *>())
        CharacterLimit::on(box);
}

int typingLimit(const QLineEdit *box)
{
    const CharacterLimit *limit = CharacterLimit::of(box);
    return limit ? limit->limit() : box->maxLength();
}

} // namespace cylidex
