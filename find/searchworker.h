#pragma once

#include "store/consumersearch.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

namespace cylidex {

// Runs consumer searches on a thread of its own, over a connection of its own
// made on that thread, so that typing never waits on the database. Only the
// newest request is run: requests that arrive while a search runs replace one
// another, and the answer carries the number of the request it answers.
class SearchWorker : public QObject
{
    Q_OBJECT
public:
    // `answer` and `failure` are called on the thread of `receiver`.
    using Answer = std::function<void(quint64 request, const ConsumerSearchResult &result)>;
    using Failure = std::function<void(const QString &driverText)>;
    // `missingIndex` is called when the data source has no search index.
    SearchWorker(QString dataSource, QObject *receiver, Answer answer, Failure failure, std::function<void()> missingIndex);
    ~SearchWorker() override; // stops the thread after the search that runs

    // Connects on the worker's thread.
    void start();
    // Asks for a search of `text`; any request not yet run is dropped.
    void request(quint64 number, const QString &text);

private:
    // On the worker's thread.
    void connectNow();
    void runNewest();
    void disconnectNow();

    QString m_dataSource;
    QString m_name;
    QObject *m_receiver;
    Answer m_answer;
    Failure m_failure;
    std::function<void()> m_missingIndex;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<ConsumerSearch> m_search; // lives on the worker's thread
    bool m_failed = false;

    QMutex m_mutex;
    bool m_pending = false;
    bool m_stopping = false;
    quint64 m_pendingNumber = 0;
    QString m_pendingText;
};

} // namespace cylidex
