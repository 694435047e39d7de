#pragma once

#include <QIcon>

namespace cylidex {

// The program's square icon in every size drawn for it (the resources'
// icon-N.png), as the desktop's icon theme holds it.
QIcon programIcon();

} // namespace cylidex
