#include "tools/setup/backup.h"

#include "store/schemasetup.h"
#include "store/storeerror.h"
#include "tools/setup/copy.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cylidex {

namespace {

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
    // Made here, empty and for its owner only, so that an existing file is
    // never overwritten (O_EXCL) and the data is never readable by others;
    // SQLite takes an empty file as a new database, and gives its journal the
    // same permissions.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw StoreError(QStringLiteral("The backup file \"%1\" already exists; it is never overwritten, name a new file").arg(path));
        throw StoreError(QStringLiteral("Cannot create the backup file \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    ::close(fd);
    try {
        {
            Connection target(sqliteFileConnection(path));
            target.open();
            createMissingTables(target);
        }
        copyDatabase(source, sqliteFileConnection(path), log, progress, progressIsTerminal);
    } catch (const StoreError &) {
        removeBackupFiles(path);
        throw;
    }
    log << "backup written to " << path << '\n';
}

void restoreDatabase(const QString &file, const QString &target, QTextStream &log, QTextStream &progress, bool progressIsTerminal)
{
    const QString path = absoluteFile(file);
    // Opening a missing file through the driver would make an empty database.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw StoreError(QStringLiteral("The backup file \"%1\" does not exist").arg(path));
    if (!info.isReadable())
        throw StoreError(QStringLiteral("The backup file \"%1\" cannot be read").arg(path));
    copyDatabase(sqliteFileConnection(path), target, log, progress, progressIsTerminal);
    log << "restored " << path << " into \"" << target << "\"\n";
}

} // namespace cylidex
