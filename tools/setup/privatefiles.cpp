#include "tools/setup/privatefiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <odbcinst.h>
#include <sys/stat.h>

namespace cylidex {

namespace {

QString profileValue(const QString &dataSource, const char *key)
{
    char value[4096] = {};
    const QByteArray section = dataSource.toLocal8Bit();
    SQLGetPrivateProfileString(section.constData(), key, "", value, int(sizeof value), "odbc.ini");
    return QString::fromLocal8Bit(value);
}

int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

PrivateFiles::PrivateFiles(const QString &dataSource)
{
    // Files and folders this tool makes are its user's alone.
    ::umask(077);
    if (!profileValue(dataSource, "Driver").contains(QLatin1String("SQLite"), Qt::CaseInsensitive))
        return;
    m_file = profileValue(dataSource, "Database");
    if (m_file.isEmpty())
        return;
    const QFileInfo info(m_file);
    // The data folder itself, when its parent is there (a data source that
    // names a folder under folders that do not exist stays unreachable).
    QDir folder = info.absoluteDir();
    if (!folder.exists()) {
        const QString name = folder.dirName();
        if (folder.cdUp() && folder.exists())
            folder.mkdir(name); // 0700 under the mask
    }
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(m_file + suffix))
            m_existing << m_file + suffix;
}

QStringList PrivateFiles::warnings() const
{
    QStringList out;
    for (const QString &f : m_existing) {
        const int mode = modeOf(f);
        if (mode >= 0 && (mode & 044))
            out << QStringLiteral("warning: %1 can be read by other users (mode %2); the set-up tool leaves it so. "
                                  "To keep the agency's data private: chmod 600 \"%1\"")
                       .arg(f, QString::number(mode, 8).rightJustified(4, QLatin1Char('0')));
    }
    return out;
}

} // namespace cylidex
