/*
 * Passes searches from the form's thread to a worker thread and the answers back. request() puts
 * the newest number and text in one slot under m_mutex and queues runNewest(), which empties the
 * slot on the worker's thread, searches and posts the result to the receiver. The same slot stops
 * a search that has gone stale, as its callback looks there for a newer request. start() has to be
 * called for requests to be answered, since it makes the connection they run on.
 */
#include "find/searchworker.h"

#include "store/storeerror.h"

#include <QAtomicInt>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QThread>

namespace cylidex {

namespace {
QAtomicInt workerCounter;
}

SearchWorker::SearchWorker(QString dataSource, QObject *receiver, Answer answer, Failure failure,
                           std::function<void()> missingIndex)
    : m_dataSource(std::move(dataSource)),
      m_name(QStringLiteral("cylidex-search-%1").arg(workerCounter.fetchAndAddRelaxed(1))),
      m_receiver(receiver),
      m_answer(std::move(answer)),
      m_failure(std::move(failure)),
      m_missingIndex(std::move(missingIndex)),
      m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("consumer search"));
    moveToThread(m_thread.get());
}

SearchWorker::~SearchWorker()
{
    // A worker that was never started has no event loop, and the blocking call below would wait
    // for it for ever.
    if (m_thread->isRunning()) {
        {
            // A search reading the table in ranges stops at the next range.
            QMutexLocker lock(&m_mutex);
            m_pending = false;
            m_stopping = true;
        }
        // The connection closes on the thread that made it.
        QMetaObject::invokeMethod(this, [this] { disconnectNow(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
    }
}

void SearchWorker::start()
{
    m_thread->start();
    QMetaObject::invokeMethod(this, [this] { connectNow(); }, Qt::QueuedConnection);
}

void SearchWorker::request(quint64 number, const QString &text)
{
    {
        QMutexLocker lock(&m_mutex);
        m_pending = true;
        m_pendingNumber = number;
        m_pendingText = text;
    }
    // Three requests made during one search queue three calls: the first takes the third request's
    // text, the other two find the slot empty and return.
    QMetaObject::invokeMethod(this, [this] { runNewest(); }, Qt::QueuedConnection);
}

void SearchWorker::connectNow()
{
    Backend backend = Backend::Other;
    bool indexPresent = false;
    try {
        backend = ConsumerSearch::openConnection(m_name, m_dataSource, &indexPresent);
    } catch (const StoreError &e) {
        m_failed = true;
        QMetaObject::invokeMethod(m_receiver, [f = m_failure, text = e.text()] { f(text); }, Qt::QueuedConnection);
        return;
    }
    m_search = std::make_unique<ConsumerSearch>(QSqlDatabase::database(m_name, false), backend);
    if (!indexPresent) {
        m_failed = true;
        QMetaObject::invokeMethod(m_receiver, [f = m_missingIndex] { f(); }, Qt::QueuedConnection);
    }
}

void SearchWorker::runNewest()
{
    quint64 number = 0;
    QString text;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_pending)
            return; // a later request was run already
        m_pending = false;
        number = m_pendingNumber;
        text = m_pendingText;
    }
    // After a failure requests are still taken from the slot but go unanswered, so the receiver
    // hears of the failure once.
    if (m_failed || !m_search)
        return;
    try {
        ConsumerSearchResult result = m_search->run(text, [this] {
            QMutexLocker lock(&m_mutex);
            return m_pending || m_stopping; // a newer search waits, or the form closes
        });
        if (result.abandoned)
            return;
        QMetaObject::invokeMethod(
            m_receiver, [a = m_answer, number, result = std::move(result)] { a(number, result); }, Qt::QueuedConnection);
    } catch (const StoreError &e) {
        m_failed = true;
        QMetaObject::invokeMethod(m_receiver, [f = m_failure, text = e.text()] { f(text); }, Qt::QueuedConnection);
    }
}

void SearchWorker::disconnectNow()
{
    // Qt wants no handle or query of a connection left when it is removed: the search goes first,
    // and the inner block ends the life of db.
    m_search.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

} // namespace cylidex
