#pragma once

#include "shell/form.h"

#include <memory>

namespace cylidex {

// Makes the form of that name (not loaded yet); nullptr for a form this build lacks.
std::unique_ptr<Form> createForm(FormId id, FormContext &context);

} // namespace cylidex
