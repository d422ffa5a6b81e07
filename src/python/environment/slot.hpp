// Entering and leaving the active environment of the calling thread.
#pragma once

#include "core/environment.hpp"

namespace qvm::py {

bool active_environment_present() noexcept;
// Fills the empty slot; PyMultipleActiveEnvironmentsError when it holds one.
void enter_active_environment(const ArcEnv& env);
// Empties the slot, whatever it holds.
void clear_active_environment() noexcept;

}  // namespace qvm::py
