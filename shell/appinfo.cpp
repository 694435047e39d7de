/*
 * Returns the title and version numbers that the build supplies as macros, fixed when this is
 * compiled.
 */
#include "shell/appinfo.h"

namespace cylidex::appinfo {

QString title()
{
    return QStringLiteral(CYLIDEX_TITLE);
}

int versionMajor()
{
    return CYLIDEX_VERSION_MAJOR;
}

int versionMinor()
{
    return CYLIDEX_VERSION_MINOR;
}

int versionRevision()
{
    return CYLIDEX_VERSION_PATCH;
}

} // namespace cylidex::appinfo
