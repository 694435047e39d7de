#pragma once

#include "shell/form.h"

#include <memory>

namespace cylidex {

// Makes the form of that name, not loaded yet.
std::unique_ptr<Form> createForm(FormId id, FormContext &context);

} // namespace cylidex
