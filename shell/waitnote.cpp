#include "shell/waitnote.h"

#include "shell/interaction.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace cylidex {

// Refuses to close a window while a handler waits inside it (its form must
// outlive the wait), whether the desktop or a timer asks; the note itself,
// the modal window then, closes as usual (its Cancel).
class WaitNote::CloseGuard : public QObject
{
public:
    CloseGuard() { qApp->installEventFilter(this); }
    ~CloseGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !watched->isWidgetType())
            return false;
        const QWidget *modal = QApplication::activeModalWidget();
        const auto *widget = static_cast<const QWidget *>(watched);
        if (modal && (widget == modal || modal->isAncestorOf(widget)))
            return false;
        event->ignore();
        return true;
    }
};

WaitNote::WaitNote(Interaction &ui)
    : m_ui(ui), m_scope(*this)
{
}

WaitNote::~WaitNote()
{
    waitEnded();
}

void WaitNote::runEvents(int ms, bool userInput)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

bool WaitNote::stillWaiting(qint64 waitedMs, int pauseMs)
{
    if (!m_guard)
        m_guard = new CloseGuard;
    if (!m_shown && waitedMs >= showAfterMs) {
        m_ui.beginWait(text());
        m_shown = true;
    }
    if (m_shown)
        return m_ui.waitGoesOn(pauseMs);
    runEvents(pauseMs, false);
    return true;
}

void WaitNote::waitEnded()
{
    if (m_shown) {
        m_shown = false;
        m_ui.endWait();
    }
    delete m_guard;
    m_guard = nullptr;
}

} // namespace cylidex
