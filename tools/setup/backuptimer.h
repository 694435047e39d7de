#pragma once

#include <QString>
#include <QTextStream>

namespace cylidex::backuptimer {

struct Schedule
{
    QString dataSource;
    QString folder; // absolute
    QString at;     // HH:MM
    int keep = 14;
};

// The name of the units of a data source's backups (cylidex-backup-NAME),
// or an empty string when the name cannot name a unit.
QString unitName(const QString &dataSource);

// `argument` as one word of a systemd unit's command line or assignment:
// quoted, with the characters systemd would expand or end the word on escaped.
QString quotedForUnit(const QString &argument);

// Writes a user service and timer that run `tool` --backup-into every day
// at the schedule's time (the units in $XDG_CONFIG_HOME/systemd/user,
// rewritten only when they change), checks them with systemd-analyze
// verify, and enables the timer where the user's systemd runs; elsewhere it
// says how to enable it. The tool's data source settings (ODBCINI,
// ODBCSYSINI, PGPASSFILE) go into the service as they are set now.
// Returns the exit status: 0, or 1 when the units could not be written or
// checked.
int scheduleUserBackups(const Schedule &schedule, const QString &tool, QTextStream &out, QTextStream &err);

} // namespace cylidex::backuptimer
