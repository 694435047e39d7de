#pragma once

#include "store/connection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTextStream>

namespace cylidex {

struct CopiedTable
{
    QString name;
    qlonglong rows = 0;
    QByteArray checksum; // SHA-256 of every value of every row in natural order, hex
};

struct CopyResult
{
    QList<CopiedTable> tables;
    qlonglong rows = 0;
    double seconds = 0;
};

// Copies the six tables from `source` to `target`, both open, the target's
// tables already created and every one of them empty (otherwise nothing is
// written and StoreError says which hold rows).
//
// Every column is copied, with the hidden row identity (so that natural order
// and the numbering of later rows carry over) and the row version. The source
// is read in one read-only snapshot, so that a copy taken while counters work
// is consistent across tables. Rows travel in blocks that the databases pack
// and unpack themselves (one bound value per block), so that memory does not
// grow with the tables. Each table is written in one transaction and checked
// before its commit: its row count and a checksum of its values, computed on
// both sides. A failure empties again the tables this copy had committed.
//
// Progress goes to `progress` (one updating line when it is a terminal), the
// checks to `log`.
// Both are named as ODBC data sources (or connection strings); the copy
// opens the connections it needs itself.
CopyResult copyDatabase(const QString &source, const QString &target, QTextStream &log, QTextStream &progress,
                        bool progressIsTerminal, int rowsPerBlock = 5000);

// Whether standard error is a terminal (for the updating progress line).
bool standardErrorIsTerminal();

} // namespace cylidex
