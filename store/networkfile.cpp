/*
 * Finds out whether a SQLite database lies on a network mount and words the warning.
 * networkFileWarning() asks SQLite for the path of its main file, networkFileSystemOf() runs
 * statfs() on it, and networkFileSystemName() maps the type number; an empty string at any stage
 * means no warning.
 */
#include "store/networkfile.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <sys/vfs.h>

namespace cylidex {

QString networkFileSystemName(qint64 type)
{
    // The cast drops a sign extension: where f_type is a signed 32-bit number, 0xFF534D42 arrives
    // as a negative qint64 and would match no case.
    switch (quint32(type)) {
    case 0x6969: // NFS_SUPER_MAGIC
        return QStringLiteral("NFS");
    case 0x517B:     // SMB_SUPER_MAGIC
    case 0xFF534D42: // CIFS_MAGIC_NUMBER
    case 0xFE534D42: // SMB2_MAGIC_NUMBER
        return QStringLiteral("SMB/CIFS");
    default:
        return QString();
    }
}

QString networkFileSystemOf(const QString &path)
{
    QFileInfo info(path);
    const QString existing = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    struct statfs fs {};
    if (statfs(existing.toLocal8Bit().constData(), &fs) != 0)
        return QString();
    return networkFileSystemName(qint64(fs.f_type));
}

QString networkFileWarning(Connection &connection)
{
    if (connection.backend() != Backend::SQLite)
        return QString();
    QString file;
    {
        QSqlQuery q(connection.database());
        if (q.exec(QStringLiteral("PRAGMA database_list"))) {
            while (q.next())
                if (q.value(1).toString() == QLatin1String("main"))
                    file = q.value(2).toString();
        }
    }
    // An in-memory or temporary database reports no file name.
    if (file.isEmpty())
        return QString();
    const QString kind = networkFileSystemOf(file);
    if (kind.isEmpty())
        return QString();
    return QStringLiteral("The database file %1 lies on a network folder (%2). SQLite serves several copies of the "
                          "program on one PC only: on a network folder its locks are not safe and the data can be "
                          "damaged. Counters on a network share one PostgreSQL server (scripts/server).")
        .arg(file, kind);
}

} // namespace cylidex
