#pragma once

#include <QString>

namespace cylidex::appinfo {

// The application title and version, settings of the build.
QString title();
int versionMajor();
int versionMinor();
int versionRevision();

} // namespace cylidex::appinfo
