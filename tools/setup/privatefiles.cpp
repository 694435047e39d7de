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

// SQLite writes 2 into the file format bytes 18 and 19 of its header while
// the file is in write-ahead logging, 1 otherwise.
bool headerSaysWal(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header[18] == 2 && header[19] == 2;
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
    m_journalMode = profileValue(dataSource, "JournalMode").trimmed();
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
    if (folder.exists())
        m_folder = folder.absolutePath();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(m_file + suffix))
            m_existing << m_file + suffix;
    m_walBefore = headerSaysWal(m_file);
}

bool PrivateFiles::usesWriteAheadLog() const
{
    return !m_file.isEmpty() && headerSaysWal(m_file);
}

QStringList PrivateFiles::warnings() const
{
    QStringList out;
    // Whoever may write the folder may move the database away and put
    // another file in its place, whatever the file's own mode.
    const int folderMode = m_folder.isEmpty() ? -1 : modeOf(m_folder);
    if (folderMode >= 0 && (folderMode & 022))
        out << QStringLiteral("warning: the data folder %1 can be written by other users (mode %2), who could put another "
                              "database in place of the agency's; the set-up tool leaves it so. To keep it private: chmod go-w \"%1\"")
                   .arg(m_folder, QString::number(folderMode, 8).rightJustified(4, QLatin1Char('0')));
    for (const QString &f : m_existing) {
        const int mode = modeOf(f);
        if (mode >= 0 && (mode & 044))
            out << QStringLiteral("warning: %1 can be read by other users (mode %2); the set-up tool leaves it so. "
                                  "To keep the agency's data private: chmod 600 \"%1\"")
                       .arg(f, QString::number(mode, 8).rightJustified(4, QLatin1Char('0')));
    }
    // The driver sets the journal mode an entry names at every connection,
    // and the file keeps it: another mode undoes write-ahead logging.
    if (!m_file.isEmpty() && !m_journalMode.isEmpty() && m_journalMode.compare(QLatin1String("WAL"), Qt::CaseInsensitive) != 0)
        out << QStringLiteral("warning: the data source entry sets JournalMode=%1, which turns write-ahead logging off again at each "
                              "connection, so that a reader (a backup) holds the counters' writes back; remove the line or write "
                              "JournalMode=WAL")
                   .arg(m_journalMode.left(40));
    return out;
}

bool hasDataSourceEntry(const QString &name)
{
    return name.contains(QLatin1Char('=')) || !profileValue(name, "Driver").trimmed().isEmpty();
}

} // namespace cylidex
