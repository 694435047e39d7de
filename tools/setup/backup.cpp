#include "tools/setup/backup.h"

#include "store/ledgerschema.h"
#include "store/schema.h"
#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "store/adoption.h"
#include "store/schemacheck.h"
#include "store/transaction.h"
#include "tools/setup/copy.h"
#include "tools/setup/copycolumns.h"
#include "tools/setup/progressline.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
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

// Temporary files of earlier backups into this folder, whatever file they
// were for (a nightly backup names a new file each night), whose process no
// longer runs: killed outright, or the machine went down. A backup that is
// still running keeps its own.
void removeAbandonedPartials(const QString &path)
{
    const QDir folder = QFileInfo(path).dir();
    // .FILE.partial-PID-XXXXXX, as mkostemp completes it, and SQLite's files beside it.
    static const QRegularExpression ours(QStringLiteral("^\\..+\\.partial-([0-9]{1,10})-[A-Za-z0-9]{6}(-journal|-wal|-shm)?$"));
    for (const QString &name : folder.entryList({QStringLiteral(".*.partial-*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = ours.match(name);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const qint64 pid = m.captured(1).toLongLong(&ok);
        if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        QFile::remove(folder.filePath(name));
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

// Beside the mark, the declared type in the source of every column, so that
// a restore onto PostgreSQL makes a column with its own type (a
// numeric(30,10), a timestamp with time zone, a taken-over text date) where
// the backup holds it as text.
constexpr const char *columnTypesTable = "backup_columns";

void writeColumnTypes(Connection &target, Backend sourceBackend, const std::vector<StoredTable> &from)
{
    target.execDirect(QStringLiteral("CREATE TABLE \"%1\" (\"table_name\" TEXT NOT NULL, \"column_name\" TEXT NOT NULL, "
                                     "\"declared_type\" TEXT NOT NULL, \"backend\" TEXT NOT NULL, PRIMARY KEY (\"table_name\", \"column_name\"))")
                          .arg(QLatin1String(columnTypesTable)));
    for (size_t i = 0; i < allTables().size(); ++i)
        for (const StoredColumn &x : from[i].columns) {
            if (x.name.compare(QLatin1String(rowIdColumn), Qt::CaseInsensitive) == 0
                || x.name.compare(QLatin1String(rowVersionColumn), Qt::CaseInsensitive) == 0)
                continue;
            QSqlQuery &q = target.prepared(QStringLiteral("INSERT INTO \"%1\" VALUES (?, ?, ?, ?)").arg(QLatin1String(columnTypesTable)));
            q.bindValue(0, QString::fromLatin1(allTables()[i]->name));
            q.bindValue(1, x.name);
            q.bindValue(2, x.side.declared);
            q.bindValue(3, sourceBackend == Backend::PostgreSQL ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"));
            target.exec(q);
            target.finish(q);
        }
}

// The unique number indexes that the set-up tool made on empty tables
// where the tables they are made like have none (their numbers may repeat).
void dropUniqueIndexesNotIn(Connection &target, const std::vector<StoredTable> &like, const std::vector<bool> &only = {})
{
    for (size_t i = 0; i < allTables().size(); ++i) {
        const TableDef &t = *allTables()[i];
        if (!t.indexedNumber || !like[i].exists || like[i].uniqueNumber || (!only.empty() && !only[i]))
            continue;
        target.execDirect(QStringLiteral("DROP INDEX IF EXISTS %1%2")
                              .arg(target.backend() == Backend::PostgreSQL ? QStringLiteral("\"dbo\".") : QString(),
                                   Connection::quoted(uniqueIndexName(t).toLatin1().constData())));
    }
}

// The CREATE TABLE statement of a PostgreSQL table like a backup's: each
// column of the type the backup recorded from a PostgreSQL source, where it
// is one the tools carry; else the program's column, and for an extra column
// the type that holds what SQLite held.
QString pgTableLike(const TableDef &t, const StoredTable &file, const QHash<QString, std::pair<QString, Backend>> &recorded, const QString &label)
{
    QStringList defs;
    const auto recordedType = [&](const QString &column, const QString &declared) {
        const auto r = recorded.value(QString::fromLatin1(t.name) + QLatin1Char('.') + column.toLower(), {declared, Backend::SQLite});
        return pgTypeForExtra(r.second, r.first);
    };
    const auto recordedFromPostgres = [&](const QString &column) {
        return recorded.value(QString::fromLatin1(t.name) + QLatin1Char('.') + column.toLower()).second == Backend::PostgreSQL;
    };
    for (const ColumnDef &col : t.columns) {
        const QString name = QString::fromLatin1(col.name);
        const QString type = recordedFromPostgres(name) ? recordedType(name, QString()) : QString();
        defs << (type.isEmpty() ? columnDefinition(Backend::PostgreSQL, col) : Connection::quoted(col.name) + QLatin1Char(' ') + type);
    }
    for (const StoredColumn &x : file.extras(t)) {
        const QString type = recordedType(x.name, x.side.declared);
        if (type.isEmpty())
            throw StoreError(QStringLiteral("%1 holds the column %2.%3 of a type the set-up tool cannot make; make the table %2 in the "
                                            "target by hand, then restore again; nothing was written")
                                 .arg(label, QLatin1String(t.name), x.name));
        defs << CopyDialect::quoted(x.name.toUtf8()) + QLatin1Char(' ') + type;
    }
    defs << QStringLiteral("\"row_id\" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY") << QStringLiteral("\"row_version\" integer NOT NULL DEFAULT 0");
    return QStringLiteral("CREATE TABLE \"dbo\".%1 (%2)").arg(Connection::quoted(t.name), defs.join(QStringLiteral(", ")));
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
        std::vector<StoredTable> from(allTables().size());
        Backend sourceBackend = Backend::Other;
        {
            Connection c(source);
            try {
                c.open();
            } catch (const StoreError &e) {
                throw StoreError(openFailure(QStringLiteral("The data source \"%1\" (source)").arg(source), source, e.text()));
            }
            sourceBackend = c.backend();
            for (size_t i = 0; i < allTables().size(); ++i)
                from[i] = storedTable(c, *allTables()[i]);
        }
        {
            // The file's tables hold what the source's hold: their types
            // (an odd date, a number beyond 32 bits that the set-up tool
            // reported and kept, a numeric(30,10) as its exact text), and a
            // unique number index only where the source has one.
            Connection target(sqliteFileConnection(partial));
            target.open();
            Transaction tx(target);
            for (size_t i = 0; i < allTables().size(); ++i)
                if (from[i].exists)
                    target.execDirect(sqliteTableLike(*allTables()[i], sourceBackend, from[i]));
            createMissingTables(target, false);
            dropUniqueIndexesNotIn(target, from);
            writeColumnTypes(target, sourceBackend, from);
            tx.commit();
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

namespace {

// What a restore takes from a checked backup: its completion mark (empty
// when it has none), its tables' definitions and the column types it
// recorded of its source.
struct CheckedBackup
{
    QMap<QString, MarkRow> mark;
    std::vector<StoredTable> tables;
    QHash<QString, std::pair<QString, Backend>> recordedTypes;
};

// Refuses what cannot be a backup before the driver opens it: opening a
// missing file through the driver would make an empty database.
void requireBackupFile(const QString &path, const QString &label)
{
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
}

// Checks the backup `path` whole before anything is written from it: every
// page, then the completion mark against each table's rows, with a progress
// line; a file without the mark passes only when `unverified`. A failure
// names the file and ends in "nothing was written".
CheckedBackup checkedBackup(const QString &path, const QString &label, bool unverified, QTextStream &log, QTextStream &progress,
                            bool progressIsTerminal)
{
    requireBackupFile(path, label);
    // Everything about the file is checked before a row is written: every
    // page, then the completion mark against each table's rows.
    CheckedBackup out;
    out.tables.resize(allTables().size());
    QMap<QString, MarkRow> &mark = out.mark;
    std::vector<StoredTable> &fileTables = out.tables;
    QHash<QString, std::pair<QString, Backend>> &recordedTypes = out.recordedTypes;
    try {
        Connection c(sqliteFileConnection(path));
        c.open();
        log << "checking every page of " << path << '\n';
        log.flush();
        checkIntegrity(c, label);
        for (const TableDef *t : allTables())
            if (!tableExists(c, *t))
                throw StoreError(QStringLiteral("%1 has no table %2: it is no Cylidex backup; nothing was written").arg(label, QLatin1String(t->name)));
        for (size_t i = 0; i < allTables().size(); ++i)
            fileTables[i] = storedTable(c, *allTables()[i]);
        const auto hasTable = [&](const char *name) {
            return c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {QString::fromLatin1(name)})
                       .toLongLong()
                   > 0;
        };
        if (hasTable(columnTypesTable)) {
            QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"table_name\", \"column_name\", \"declared_type\", \"backend\" FROM \"%1\"")
                                          .arg(QLatin1String(columnTypesTable)));
            c.exec(q);
            while (q.next())
                recordedTypes.insert(q.value(0).toString() + QLatin1Char('.') + q.value(1).toString().toLower(),
                                     {q.value(2).toString(),
                                      q.value(3).toString() == QLatin1String("PostgreSQL") ? Backend::PostgreSQL : Backend::SQLite});
            c.finish(q);
        }
        const bool marked = hasTable(markTable);
        if (!marked && !unverified)
            throw StoreError(QStringLiteral("%1 carries no completion mark (its table %2 is missing): it was cut short while it was written, "
                                            "or it was not made by --backup (a file made by hand is restored with --restore FILE --unverified); "
                                            "nothing was written")
                                 .arg(label, QLatin1String(markTable)));
        if (marked) {
            QSqlQuery &q = c.prepared(QStringLiteral("SELECT \"table_name\", \"row_count\", \"checksum\" FROM \"%1\"").arg(QLatin1String(markTable)));
            c.exec(q);
            while (q.next())
                mark.insert(q.value(0).toString(), {q.value(1).toLongLong(), q.value(2).toString()});
            c.finish(q);
            // A backup made before the stock register and the edit log has neither.
            std::vector<const TableDef *> marked;
            QList<ProgressLine::Part> parts;
            for (const TableDef *t : copiedTables()) {
                const QString name = QString::fromLatin1(t->name);
                const bool ledgerTable = std::find(ledgerTables().begin(), ledgerTables().end(), t) != ledgerTables().end();
                if (ledgerTable && !mark.contains(name)
                    && (!tableExists(c, *t)
                        || c.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(Connection::quoted(t->name))).toLongLong() == 0))
                    continue;
                if (!mark.contains(name))
                    throw StoreError(QStringLiteral("%1 is incomplete: its completion mark lacks table %2; nothing was written").arg(label, name));
                parts.append({t->name, mark[name].rows, 1.0});
                marked.push_back(t);
            }
            ProgressLine checking(progress, progressIsTerminal, parts, QStringLiteral("checking"));
            for (int i = 0; i < int(marked.size()); ++i) {
                const TableDef *t = marked[size_t(i)];
                const QString name = QString::fromLatin1(t->name);
                qlonglong rows = 0;
                const QByteArray sum = tableChecksum(c, *t, rows, [&](qlonglong more) { checking.update(i, more); });
                checking.update(i, 0, true);
                if (rows != mark[name].rows) {
                    checking.finish();
                    throw StoreError(QStringLiteral("%1 is damaged (table %2 holds %3, its completion mark says %4); nothing was written")
                                         .arg(label, name, rowsText(rows), rowsText(mark[name].rows)));
                }
                if (QString::fromLatin1(sum) != mark[name].checksum) {
                    checking.finish();
                    throw StoreError(QStringLiteral("%1 is damaged (the values of table %2 are not those of its completion mark); nothing was written")
                                         .arg(label, name));
                }
            }
            checking.finish();
            log << "checked " << path << ": undamaged, complete (its completion mark's row counts and checksums match)\n";
        } else {
            log << path << " carries no completion mark: it is undamaged, but whether it holds every row of its source could not be "
                   "checked (no row counts or checksums from when it was made); restoring what it holds\n";
        }
        log.flush();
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
    return out;
}

} // namespace

void verifyBackup(const QString &file, QTextStream &log)
{
    const QString path = absoluteFile(file);
    // The check's progress is the restore's: a verification says only what it found.
    QString unshown;
    QTextStream quiet(&unshown);
    try {
        checkedBackup(path, backupLabel(path), false, log, quiet, false);
    } catch (const Interrupted &) {
        throw;
    } catch (const StoreError &e) {
        // A check writes nothing anywhere: the restore's closing words go.
        QString text = e.text();
        text.replace(QLatin1String("; nothing was written. "), QLatin1String(". "));
        text.replace(QLatin1String("; nothing was written"), QString());
        throw StoreError(text);
    }
}

void restoreDatabase(const QString &file, const QString &target, bool unverified, QTextStream &log, QTextStream &progress,
                     bool progressIsTerminal)
{
    const QString path = absoluteFile(file);
    const QString label = backupLabel(path);
    const QString targetLabel = QStringLiteral("The data source \"%1\" (target)").arg(target);
    requireBackupFile(path, label);

    // The target first, which takes a moment, before the file's check,
    // which takes minutes on a large backup: it must be empty, and every
    // table it has must be one the set-up tool made or took over.
    std::vector<bool> missing(allTables().size(), false);
    Backend targetBackend = Backend::Other;
    {
        Connection c(target);
        try {
            c.open();
        } catch (const StoreError &e) {
            throw StoreError(openFailure(targetLabel, target, e.text()));
        }
        targetBackend = c.backend();
        if (targetBackend != Backend::SQLite && targetBackend != Backend::PostgreSQL)
            throw StoreError(QStringLiteral("Only SQLite and PostgreSQL data sources can be copied"));
        requireEmptyTarget(c, targetLabel);
        for (size_t i = 0; i < allTables().size(); ++i) {
            const TableDef &t = *allTables()[i];
            const QStringList stored = storedColumns(c, t);
            missing[i] = stored.isEmpty();
            if (!missing[i]) {
                const QString problem = columnProblem(t, stored, targetBackend);
                if (!problem.isEmpty())
                    throw StoreError(QStringLiteral("%1 holds a table %2 that the set-up tool has not taken over (%3); run cylidex-setup "
                                                    "\"%4\" first; nothing was written")
                                         .arg(targetLabel, QLatin1String(t.name), problem, target));
            }
        }
    }

    bool ledgerMissing = false;
    {
        Connection c(target);
        c.open();
        for (const TableDef *t : ledgerTables())
            ledgerMissing = ledgerMissing || !tableExists(c, *t);
    }

    // Everything about the file is checked before a row is written.
    CheckedBackup checked = checkedBackup(path, label, unverified, log, progress, progressIsTerminal);
    const QMap<QString, MarkRow> &mark = checked.mark;
    std::vector<StoredTable> &fileTables = checked.tables;
    QHash<QString, std::pair<QString, Backend>> &recordedTypes = checked.recordedTypes;
    CopyOptions options;
    options.sourceLabel = label;
    options.targetLabel = targetLabel;
    options.logAction = QStringLiteral("Restore from %1").arg(path);
    options.startRegister = true;
    if (!mark.isEmpty())
        options.beforeCommit = [&](Connection &, const CopyResult &result) {
            // What was copied is what the mark describes.
            for (const CopiedTable &t : result.tables)
                if (mark.value(t.name).checksum != QString::fromLatin1(t.checksum))
                    throw StoreError(QStringLiteral("%1 changed while it was restored (table %2); nothing was written").arg(label, t.name));
        };
    // The tables the target lacks are made in the copy's one transaction,
    // like the backup's, so that a restore that fails leaves none of them.
    // A target set up before the stock register and the edit log gets them too.
    if (std::find(missing.begin(), missing.end(), true) != missing.end() || ledgerMissing)
        options.createTables = [&](Connection &c) {
            // Looked at again under the write lock: another run may have made one meanwhile.
            for (size_t i = 0; i < allTables().size(); ++i)
                missing[i] = missing[i] && !tableExists(c, *allTables()[i]);
            if (c.backend() == Backend::SQLite)
                for (size_t i = 0; i < allTables().size(); ++i)
                    if (missing[i])
                        c.execDirect(sqliteTableLike(*allTables()[i], Backend::SQLite, fileTables[i]));
            if (c.backend() == Backend::PostgreSQL) {
                c.execDirect(QStringLiteral("CREATE SCHEMA IF NOT EXISTS \"dbo\""));
                for (size_t i = 0; i < allTables().size(); ++i)
                    if (missing[i])
                        c.execDirect(pgTableLike(*allTables()[i], fileTables[i], recordedTypes, label));
            }
            createMissingTables(c, false);
            dropUniqueIndexesNotIn(c, fileTables, missing);
        };
    copyDatabase(sqliteFileConnection(path), target, log, progress, progressIsTerminal, options);
    log << "restored " << path << " into \"" << target << "\"\n";
    log.flush();
}

} // namespace cylidex
