/*
 * Builds one icon from several image files, so Qt can pick the size that fits.
 */
#include "app/programicon.h"

#include <QDir>

namespace cylidex {

QIcon programIcon()
{
    QIcon icon;
    const QDir assets(QStringLiteral(":/assets"));
    for (const QString &file : assets.entryList({QStringLiteral("icon-*.png")}))
        icon.addFile(assets.filePath(file));
    return icon;
}

} // namespace cylidex
