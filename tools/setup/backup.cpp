#include "tools/setup/backup.h"

#include "store/schema.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "tools/setup/copy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlQuery>
#include <QVariant>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cylidex {

namespace {

// The completion mark of a backup file: one row per table (its row count and
// the SHA-256 of its checksum text, as the copy computes them), with the
// source and the time, written in the same transaction as the rows. The
// program and the set-up tool look only at their six tables, so the file
// still opens as "gas".
constexpr const char *markTable = "backup_mark";

QString absoluteFile(const QString &file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    // The path becomes one value of an ODBC connection string, where these
    // characters would end or open a value.
    if (path.contains(QLatin1Char(';')) || path.contains(QLatin1Char('{')) || path.contains(QLatin1Char('}')))
        throw StoreError(QStringLiteral("The file name \"%1\" contains ; { or }, which ODBC cannot take; choose another name").arg(path));
    return path;
}

void removeBackupFiles(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The prefix of the temporary files of backups into `path` made by process `pid`.
QString partialPrefix(const QString &path, qint64 pid)
{
    const QFileInfo info(path);
    return QStringLiteral(".%1.partial-%2-").arg(info.fileName()).arg(pid);
}

// Temporary files of earlier backups into the same file whose process no
// longer runs (killed outright, or the machine went down).
void removeAbandonedPartials(const QString &path)
{
    const QFileInfo info(path);
    const QString start = QStringLiteral(".%1.partial-").arg(info.fileName());
    const QDir folder = info.dir();
    for (const QString &name : folder.entryList({start + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QString rest = name.mid(start.size());
        bool ok = false;
        const qint64 pid = rest.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (!ok || pid <= 0 || rest.contains(QLatin1String("-journal")) || rest.contains(QLatin1String("-wal")) || rest.contains(QLatin1String("-shm")))
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        removeBackupFiles(folder.filePath(name));
    }
}

void syncPath(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        throw StoreError(QStringLiteral("Cannot open \"%1\" to write it to the disk: %2").arg(path, systemError(errno)));
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw StoreError(QStringLiteral("Cannot write \"%1\" to the disk: %2").arg(path, systemError(error)));
}

QString sqliteType(const QString &declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return QStringLiteral("INTEGER");
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")) ||
        t.contains(QLatin1String("NUMERIC")) || t.contains(QLatin1String("DECIMAL")))
        return QStringLiteral("REAL");
    if (t == QLatin1String("DATE"))
        return QStringLiteral("DATE");
    return QStringLiteral("TEXT");
}

QString quotedName(const QString &name)
{
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString backupLabel(const QString &path)
{
    return QStringLiteral("The backup file \"%1\"").arg(path);
}

void writeMark(Connection &target, const CopyResult &result, const QString &source)
{
    target.execDirect(QStringLiteral("CREATE TABLE \"%1\" (\"table_name\" TEXT NOT NULL PRIMARY KEY, \"row_count\" INTEGER NOT NULL, "
                                     "\"checksum\" TEXT NOT NULL, \"source\" TEXT NOT NULL, \"made_at\" TEXT NOT NULL)")
                          .arg(QLatin1String(markTable)));
    const QString madeAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    for (const CopiedTable &t : result.tables) {
        QSqlQuery &q = target.prepared(QStringLiteral("INSERT INTO \"%1\" VALUES (?, ?, ?, ?, ?)").arg(QLatin1String(markTable)));
        q.bindValue(0, t.name);
        q.bindValue(1, t.rows);
        q.bindValue(2, QString::fromLatin1(t.checksum));
        q.bindValue(3, source);
        q.bindValue(4, madeAt);
        target.exec(q);
        target.finish(q);
    }
}

struct MarkRow
{
    qlonglong rows = 0;
    QString checksum;
};

// Whole-file check: SQLite reads every page and index.
void checkIntegrity(Connection &c, const QString &label)
{
    const QString answer = c.scalar(QStringLiteral("PRAGMA integrity_check(1)")).toString();
    if (answer != QLatin1String("ok"))
        throw StoreError(QStringLiteral("%1 is damaged (%2)").arg(label, answer.simplified()));
}

} // namespace

QString sqliteFileConnection(const QString &file)
{
    // StepAPI: rows are read as they come, not loaded whole; FULL: every
    // commit reaches the disk.
    return QStringLiteral("DRIVER=SQLite3;Database=%1;SyncPragma=FULL;StepAPI=1;BigInt=1;Timeout=5000").arg(file);
}

void backupDatabase(const QString &source, const QString &file, QTextStream &log, QTextStream &progress, bool progressIsTerminal)
{
    const QString path = absoluteFile(file);
    const QFileInfo info(path);
    if (info.isDir())
        throw StoreError(QStringLiteral("%1 is a folder; name a new file in it").arg(backupLabel(path)));
    if (info.exists() || info.isSymLink())
        throw StoreError(QStringLiteral("%1 already exists; it is never overwritten, name a new file").arg(backupLabel(path)));
    if (!info.dir().exists())
        throw StoreError(QStringLiteral("The folder \"%1\" of the backup file does not exist").arg(info.dir().path()));
    removeAbandonedPartials(path);

    // The backup is written under a temporary name beside FILE, made here
    // for its owner only (SQLite gives its journal the same permissions),
    // and takes FILE's name only once it is complete, checked and on the
    // disk: FILE is whole or absent.
    QByteArray pattern = QFile::encodeName(info.dir().filePath(partialPrefix(path, QCoreApplication::applicationPid()) + QStringLiteral("XXXXXX")));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw StoreError(QStringLiteral("Cannot create a file in the folder \"%1\" for the backup: %2").arg(info.dir().path(), systemError(errno)));
    ::fchmod(fd, 0600);
    ::close(fd);
    const QString partial = QFile::decodeName(pattern);
    try {
        QList<ExtraColumn> extras[6];
        {
            Connection from(source);
            try {
                from.open();
                for (size_t i = 0; i < allTables().size(); ++i)
                    if (tableExists(from, *allTables()[i]))
                        extras[i] = extraColumns(from, *allTables()[i]);
            } catch (const StoreError &e) {
                throw StoreError(openFailure(QStringLiteral("The data source \"%1\" (source)").arg(source), source, e.text()));
            }
        }
        {
            Connection target(sqliteFileConnection(partial));
            target.open();
            createMissingTables(target);
            // The columns a table holds beyond the program's travel too.
            for (size_t i = 0; i < allTables().size(); ++i)
                for (const ExtraColumn &x : extras[i])
                    target.execDirect(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                          .arg(Connection::quoted(allTables()[i]->name), quotedName(x.name), sqliteType(x.type)));
        }
        CopyOptions options;
        options.targetLabel = backupLabel(path);
        // The file's check after the copy reads every page: about 2.5 µs a
        // row at a million consumers, two thirds of a booking row's copy.
        options.closingWorkPerRow = 0.63;
        options.beforeCommit = [&](Connection &target, const CopyResult &result) { writeMark(target, result, source); };
        copyDatabase(source, sqliteFileConnection(partial), log, progress, progressIsTerminal, options);
        {
            Connection check(sqliteFileConnection(partial));
            check.open();
            checkIntegrity(check, backupLabel(path));
        }
        throwIfInterrupted();
        syncPath(partial, O_RDONLY);
        // Never over a file that appeared meanwhile.
        if (::renameat2(AT_FDCWD, pattern.constData(), AT_FDCWD, QFile::encodeName(path).constData(), RENAME_NOREPLACE) != 0) {
            const int error = errno;
            if (error == EEXIST)
                throw StoreError(QStringLiteral("%1 already exists; it is never overwritten, name a new file").arg(backupLabel(path)));
            if (error != EINVAL && error != ENOSYS)
                throw StoreError(QStringLiteral("Cannot name the backup \"%1\": %2").arg(path, systemError(error)));
            // A file system without renameat2: a hard link refuses an existing name too.
            if (::link(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
                const int linkError = errno;
                throw StoreError(QStringLiteral("Cannot name the backup \"%1\": %2").arg(path, systemError(linkError)));
            }
            ::unlink(pattern.constData());
        }
        syncPath(info.dir().path(), O_RDONLY | O_DIRECTORY);
    } catch (const StoreError &) {
        removeBackupFiles(partial);
        throw;
    }
    log << "backup written to " << path << " (checked, with its completion mark)\n";
}

void restoreDatabase(const QString &file, const QString &target, bool unverified, QTextStream &log, QTextStream &progress,
                     bool progressIsTerminal)
{
    const QString path = absoluteFile(file);
    const QString label = backupLabel(path);
    // Opening a missing file through the driver would make an empty database.
    const QFileInfo info(path);
    if (info.isDir())
        throw StoreError(QStringLiteral("%1 is a folder, not a backup; nothing was written").arg(label));
    if (!info.exists())
        throw StoreError(QStringLiteral("%1 does not exist; nothing was written").arg(label));
    if (!info.isFile())
        throw StoreError(QStringLiteral("%1 is not an ordinary file; nothing was written").arg(label));
    if (!info.isReadable())
        throw StoreError(QStringLiteral("%1 cannot be read; nothing was written").arg(label));
    if (info.size() == 0)
        throw StoreError(QStringLiteral("%1 is empty: it holds no backup; nothing was written").arg(label));

    // Everything about the file is checked before a row is written: every
    // page, then the completion mark against each table's rows.
    QMap<QString, MarkRow> mark;
    try {
        Connection c(sqliteFileConnection(path));
        c.open();
        checkIntegrity(c, label);
        for (const TableDef *t : allTables())
            if (!tableExists(c, *t))
                throw StoreError(QStringLiteral("%1 has no table %2: it is no Cylidex backup; nothing was written").arg(label, QLatin1String(t->name)));
        const bool marked = c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%1'").arg(QLatin1String(markTable)))
                                .toLongLong() > 0;
        if (!marked && !unverified)
            throw StoreError(QStringLiteral("%1 carries no completion mark (its table %2 is missing): it was cut short while it was written, "
                                            "or it was not made by --backup; nothing was written. A file made by hand can be restored with "
                                            "--restore --unverified.")
                                 .arg(label, QLatin1String(markTable)));
        if (marked) {
            QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"table_name\", \"row_count\", \"checksum\" FROM \"%1\"").arg(QLatin1String(markTable)));
            c.exec(q);
            while (q.next())
                mark.insert(q.value(0).toString(), {q.value(1).toLongLong(), q.value(2).toString()});
            c.finish(q);
            for (const TableDef *t : allTables()) {
                const QString name = QString::fromLatin1(t->name);
                if (!mark.contains(name))
                    throw StoreError(QStringLiteral("%1 is incomplete: its completion mark lacks table %2; nothing was written").arg(label, name));
                qlonglong rows = 0;
                const QByteArray sum = tableChecksum(c, *t, rows);
                if (rows != mark[name].rows)
                    throw StoreError(QStringLiteral("%1 is damaged (table %2 holds %3 rows, its completion mark says %4); nothing was written")
                                         .arg(label, name)
                                         .arg(rows)
                                         .arg(mark[name].rows));
                if (QString::fromLatin1(sum) != mark[name].checksum)
                    throw StoreError(QStringLiteral("%1 is damaged (the values of table %2 are not those of its completion mark); nothing was written")
                                         .arg(label, name));
            }
            log << "checked " << path << ": undamaged, complete (its completion mark's row counts and checksums match)\n";
        } else {
            log << path << " carries no completion mark: it is undamaged, but whether it holds every row of its source could not be "
                   "checked (no row counts or checksums from when it was made); restoring what it holds\n";
        }
    } catch (const Interrupted &) {
        throw;
    } catch (const StoreError &e) {
        if (e.text().startsWith(label)) {
            if (e.text().endsWith(QLatin1String("nothing was written")))
                throw;
            throw StoreError(e.text() + QStringLiteral("; nothing was written"));
        }
        throw StoreError(QStringLiteral("%1 is damaged (%2); nothing was written").arg(label, driverReason(e.text())));
    }
    CopyOptions options;
    options.sourceLabel = label;
    options.targetLabel = QStringLiteral("The data source \"%1\" (target)").arg(target);
    if (!mark.isEmpty())
        options.beforeCommit = [&](Connection &, const CopyResult &result) {
            // What was copied is what the mark describes.
            for (const CopiedTable &t : result.tables)
                if (mark.value(t.name).checksum != QString::fromLatin1(t.checksum))
                    throw StoreError(QStringLiteral("%1 changed while it was restored (table %2); nothing was written").arg(label, t.name));
        };
    copyDatabase(sqliteFileConnection(path), target, log, progress, progressIsTerminal, options);
    log << "restored " << path << " into \"" << target << "\"\n";
}

} // namespace cylidex
