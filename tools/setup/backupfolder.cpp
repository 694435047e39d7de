/*
 * Keeps a folder of dated backups: writes one, checks it, records the outcome in a small text file
 * of key and value lines, and then thins out the older ones. backupInto holds a FolderLock for its
 * whole run, because the sequence number, the status file and the pruning all rest on what the
 * folder holds at that moment. The order is fixed: the new file is verified and recorded before an
 * older one is deleted, so a failed run costs no earlier backup. printStatus takes no lock and
 * relies on the status file being replaced whole.
 */
#include "tools/setup/backupfolder.h"

#include "store/storeerror.h"
#include "tools/setup/backup.h"
#include "tools/setup/interruption.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cylidex::backupfolder {

namespace {

// Holds what the file name alone tells; the file is not opened for it and its time on disk plays
// no part.
struct DatedBackup
{
    QString name;
    QDate date;
    int sequence = 1; // 1 for cylidex-DATE.db, N for cylidex-DATE-N.db
};

// The counterpart of datedFileName. The suffix has at most six digits and no leading zero, so
// toInt cannot overflow; cylidex-2024-05-01-02.db does not match and is therefore neither counted
// nor pruned.
const QRegularExpression &datedName()
{
    static const QRegularExpression re(QStringLiteral("^cylidex-(\\d{4}-\\d{2}-\\d{2})(?:-([1-9]\\d{0,5}))?\\.db$"));
    return re;
}

// The dated backups of `folder`, newest first.
QList<DatedBackup> datedBackups(const QDir &folder)
{
    QList<DatedBackup> out;
    for (const QString &name : folder.entryList({QStringLiteral("cylidex-*.db")}, QDir::Files)) {
        const QRegularExpressionMatch m = datedName().match(name);
        if (!m.hasMatch())
            continue;
        // The pattern checks digits only: 2024-02-30 matches it and is dropped here.
        const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
        if (!date.isValid())
            continue;
        out.append({name, date, m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
    // Compares the sequence as a number: 10 is newer than 2, although as text it would sort lower.
    // The pruning in backupInto relies on this order.
    std::sort(out.begin(), out.end(), [](const DatedBackup &a, const DatedBackup &b) {
        return a.date != b.date ? a.date > b.date : a.sequence > b.sequence;
    });
    return out;
}

QString datedFileName(QDate date, int sequence)
{
    const QString day = date.toString(Qt::ISODate);
    return sequence == 1 ? QStringLiteral("cylidex-%1.db").arg(day) : QStringLiteral("cylidex-%1-%2.db").arg(day).arg(sequence);
}

using Status = QMap<QString, QString>;

// A file that cannot be opened gives an empty map, which backupInto takes as no earlier verified
// backup and printStatus as no recorded run. Each line is cut at its first ": ", so a value may
// contain that pair itself.
Status readStatus(const QDir &folder)
{
    Status status;
    QFile f(folder.filePath(statusFileName()));
    if (!f.open(QIODevice::ReadOnly))
        return status;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QLatin1String(": "));
        if (colon > 0)
            status.insert(line.left(colon), line.mid(colon + 2));
    }
    return status;
}

// The status file is replaced whole, so that a monitor never reads half of it.
void writeStatus(const QDir &folder, const Status &status)
{
    QSaveFile f(folder.filePath(statusFileName()));
    if (!f.open(QIODevice::WriteOnly))
        throw StoreError(QStringLiteral("Cannot write \"%1\": %2").arg(f.fileName(), f.errorString()));
    // Set on the temporary file, so the permissions are already narrow when commit renames it into
    // place.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray text;
    for (auto it = status.cbegin(); it != status.cend(); ++it) {
        QString value = it.value();
        // A line break inside a message would end its value there, and the rest would be dropped
        // or read back as another key.
        value.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text += (it.key() + QStringLiteral(": ") + value + QLatin1Char('\n')).toUtf8();
    }
    f.write(text);
    if (!f.commit())
        throw StoreError(QStringLiteral("Cannot write \"%1\": %2").arg(f.fileName(), f.errorString()));
}

// SQLite may leave these companions beside a database. A stale journal could be applied to a later
// database of the same name, and a name does come back when a failed run is repeated on the same
// day. Files that are not there are passed over.
void removeDatabaseFiles(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

QString sizeText(qint64 bytes)
{
    // Rounded up, so one byte shows as 1 kB and not as 0 kB. From 1000000 bytes on, one decimal of
    // MB is shown: 1500000 gives 1.5 MB.
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 kB").arg((bytes + 999) / 1000);
    return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
}

QString ageText(qint64 seconds)
{
    // A file time ahead of the clock gives a negative age, which is shown as 0 min.
    seconds = std::max<qint64>(seconds, 0);
    // 5400 s make 90 minutes and 1 hour, shown as "1 h 30 min"; 180000 s make 50 hours, shown as
    // "2 days 2 h".
    const qint64 minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
    if (hours == 0)
        return QStringLiteral("%1 min").arg(minutes);
    if (hours < 48)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60);
    return QStringLiteral("%1 days %2 h").arg(days).arg(hours % 24);
}

QString shownTime(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Runs into one folder take turns (a timer's and one started by hand), so
// that each names its own file and records its own status.
class FolderLock
{
public:
    FolderLock(const QDir &folder, QTextStream &log)
    {
        const QString path = folder.filePath(QStringLiteral(".cylidex-backup.lock"));
        // The lock belongs to the open descriptor, not to the file's existence, so the file stays
        // in place after a run and closing the descriptor is what frees the folder. O_CLOEXEC
        // keeps a started program from inheriting the descriptor and holding the lock on.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw StoreError(QStringLiteral("Cannot open \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        log << "another backup into " << folder.path() << " is running; waiting for it to end\n";
        log.flush();
        // Asked again and again, so that a signal meanwhile ends the wait.
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                // close may change errno, so the value is saved for the message.
                const int error = errno;
                ::close(m_fd);
                throw StoreError(QStringLiteral("Cannot lock \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
            }
            // An exception from a constructor skips the destructor, so the descriptor is closed by
            // hand before the throw, here and above.
            if (interruptSignal() != 0) {
                ::close(m_fd);
                throwIfInterrupted();
            }
            ::usleep(200 * 1000);
        }
    }
    ~FolderLock() { ::close(m_fd); }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace

QString statusFileName()
{
    return QStringLiteral("cylidex-backup.status");
}

void backupInto(const QString &dataSource, const QString &folderPath, int keep, QTextStream &log, QTextStream &progress,
                bool progressIsTerminal)
{
    const QString absolute = QFileInfo(folderPath).absoluteFilePath();
    if (!QFileInfo(absolute).isDir()) {
        if (!QDir().mkpath(absolute))
            throw StoreError(QStringLiteral("Cannot make the backup folder \"%1\"").arg(absolute));
        // Only a folder made here is narrowed; one that already existed keeps its permissions.
        QFile::setPermissions(absolute, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QDir folder(absolute);
    // Taken before the status and the listing are read, so a run that had to wait sees the file
    // and the record of the one before it.
    const FolderLock lock(folder, log);
    Status status = readStatus(folder);
    const QString previouslyVerified = status.value(QStringLiteral("verified"));
    // Only the verified name is carried over from the last run. After a failure printStatus can
    // then still point to the last verified backup, while an old message or result does not
    // linger. On a first run the name is empty.
    status.clear();
    status.insert(QStringLiteral("run"), QDateTime::currentDateTime().toString(Qt::ISODate));
    status.insert(QStringLiteral("source"), dataSource);
    status.insert(QStringLiteral("verified"), previouslyVerified);

    const QDate today = QDate::currentDate();
    int sequence = 1;
    // Goes one above today's highest number and fills no gaps: with cylidex-DATE.db and
    // cylidex-DATE-3.db present, the next is 4. backupDatabase needs a name that does not exist
    // yet.
    for (const DatedBackup &b : datedBackups(folder))
        if (b.date == today)
            sequence = std::max(sequence, b.sequence + 1);
    const QString name = datedFileName(today, sequence);
    const QString path = folder.filePath(name);
    // Tells the two failures apart: backupDatabase removes its own temporary file, and if it
    // failed because `path` was already taken, that file is not this run's to delete.
    bool written = false;
    try {
        backupDatabase(dataSource, path, log, progress, progressIsTerminal);
        written = true;
        verifyBackup(path, log);
    } catch (const StoreError &e) {
        // A backup that does not verify is of no use and would pass for the newest.
        if (written)
            removeDatabaseFiles(path);
        const bool interrupted = dynamic_cast<const Interrupted *>(&e) != nullptr;
        status.insert(QStringLiteral("result"), QStringLiteral("failed"));
        status.insert(QStringLiteral("message"),
                      interrupted ? QStringLiteral("interrupted; no backup was written") : e.text() + QStringLiteral("; no backup was written"));
        try {
            writeStatus(folder, status);
        } catch (const StoreError &) {
            // The backup's own failure is the one to tell (often the same folder's).
        }
        // Rethrows the outer exception with its own type, so a caller can still catch Interrupted;
        // the inner handler has ended by now.
        throw;
    }
    status.insert(QStringLiteral("result"), QStringLiteral("succeeded"));
    status.insert(QStringLiteral("backup"), name);
    status.insert(QStringLiteral("verified"), name);
    // Comes before the pruning: if this write throws, no older backup is removed, and once it is
    // done the record no longer names a file that the loop below may delete.
    writeStatus(folder, status);

    // The new backup counts first whatever the clock says about the others.
    int kept = 1;
    // With `keep` 3 and four older files, `kept` goes from 1 to 3 over the two newest of them and
    // the other two are removed. With `keep` 1 or less only the new backup stays.
    for (const DatedBackup &b : datedBackups(folder)) {
        if (b.name == name)
            continue;
        if (kept < keep) {
            ++kept;
            continue;
        }
        removeDatabaseFiles(folder.filePath(b.name));
        log << "removed the old backup " << folder.filePath(b.name) << '\n';
    }
    log << "kept " << kept << (kept == 1 ? " backup" : " backups") << " in " << absolute << '\n';
}

// A missing folder or record ends the report at once. Later problems only set `rc` to 1 and the
// report goes on, so the state of the backup and the outcome of the last run are both shown.
int printStatus(const QString &folderPath, QTextStream &out, const QDateTime &now)
{
    const QString absolute = QFileInfo(folderPath).absoluteFilePath();
    const QDir folder(absolute);
    if (!QFileInfo(absolute).isDir()) {
        out << "The backup folder \"" << absolute << "\" does not exist\n";
        return 1;
    }
    const Status status = readStatus(folder);
    if (status.isEmpty()) {
        out << "No backup run is recorded in \"" << absolute << "\" (it has no " << statusFileName() << ")\n";
        return 1;
    }
    int rc = 0;
    const QString verified = status.value(QStringLiteral("verified"));
    const QFileInfo info(folder.filePath(verified));
    if (verified.isEmpty()) {
        out << "No verified backup in \"" << absolute << "\" yet\n";
        rc = 1;
    } else if (!info.isFile()) {
        out << "The newest verified backup " << info.filePath() << " is missing\n";
        rc = 1;
    } else {
        // The age comes from the file's modification time, not from the date in its name, so
        // touching the file makes it look new.
        const qint64 age = info.lastModified().secsTo(now);
        out << "newest verified backup: " << info.filePath() << ", " << sizeText(info.size()) << ", made " << shownTime(info.lastModified())
            << " (" << ageText(age) << " ago)\n";
        // The limit is 172800 seconds: exactly two days still passes, one second more does not.
        if (age > 2 * 24 * 3600) {
            out << "The newest verified backup is older than two days\n";
            rc = 1;
        }
    }
    const QDateTime run = QDateTime::fromString(status.value(QStringLiteral("run")), Qt::ISODate);
    const QString when = run.isValid() ? shownTime(run) : status.value(QStringLiteral("run"));
    // A failed last run gives 1 even when a recent verified backup is there, and a record without
    // a result counts as failed.
    if (status.value(QStringLiteral("result")) == QLatin1String("succeeded")) {
        out << "last run: " << when << ", succeeded\n";
    } else {
        out << "last run: " << when << ", FAILED: " << status.value(QStringLiteral("message")) << '\n';
        rc = 1;
    }
    return rc;
}

} // namespace cylidex::backupfolder
