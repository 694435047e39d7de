#pragma once

#include <QString>
#include <QStringList>

namespace cylidex {

// Keeps the files of a SQLite data source private to its user: the set-up tool
// makes whatever it creates (the data folder, the database file, its journal
// files, backup copies) readable by the user alone, and warns about existing
// database files that other users can read and a data folder they can
// write, without changing them.
class PrivateFiles
{
public:
    // Before connecting: finds the data source's database file (SQLite only),
    // makes its folder with mode 0700 when it is missing, and sets the file
    // creation mask so that new files are 0600.
    explicit PrivateFiles(const QString &dataSource);

    // The warnings for database files that existed before and that group or
    // others can read, for a data folder they can write, and for an entry
    // whose journal mode undoes write-ahead logging.
    QStringList warnings() const;

    // Whether the database file was in write-ahead logging when this object
    // was made, and whether it is now (by the header SQLite keeps in the
    // file's first page). False for a missing file or another backend.
    bool usedWriteAheadLog() const { return m_walBefore; }
    bool usesWriteAheadLog() const;

    // The SQLite database file of the data source (empty for another
    // backend), and whether it was there before this run.
    const QString &databaseFile() const { return m_file; }
    bool existedBefore() const { return !m_file.isEmpty() && m_existing.contains(m_file); }

private:
    QString m_file;
    QString m_folder;
    QString m_journalMode;
    QStringList m_existing;
    bool m_walBefore = false;
};

// Whether `name` is a data source with an entry (a Driver line) in the user's
// or the system's odbc.ini. A connection string (it holds "=") counts as one.
bool hasDataSourceEntry(const QString &name);

} // namespace cylidex
