#pragma once

#include "shell/interaction.h"

#include <QString>

namespace cylidex {

// The refusal a form shows when a record it showed was changed in the table
// (by another counter or another form) before its write: nothing is written,
// and the form has been loaded again from what is stored.
inline QString changedMeanwhileText()
{
    return QStringLiteral("The record was changed meanwhile. The form now shows it as stored.");
}

inline void showChangedMeanwhile(Interaction &ui)
{
    ui.message(changedMeanwhileText(), QStringLiteral("Error"));
}

} // namespace cylidex
