#pragma once

#include "store/values.h"

#include <QVariant>

namespace cylidex {

// Whether a consumer's cylinder type is commercial: "Commercial" exactly. Any
// other text, another spelling or none at all is a domestic connection, so
// every rule and every comparison of two types judges this, never the text.
inline bool isCommercial(const QVariant &ctype)
{
    return equalsText(ctype, u"Commercial");
}

} // namespace cylidex
