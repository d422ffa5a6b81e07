// The per-thread slot of the active environment.
//
// The slot belongs to one operating-system thread and is never shared, so it
// needs no lock; the thread's end releases the handle it holds.
#include <optional>

#include "python/binding/exceptions.hpp"
#include "python/environment/environment.hpp"
#include "python/environment/slot.hpp"

namespace qvm::py {
namespace {

thread_local std::optional<ArcEnv> t_active;

}  // namespace

std::optional<ArcEnv> current_active_environment() { return t_active; }

bool active_environment_present() noexcept { return t_active.has_value(); }

ArcEnv active_environment() {
  if (!t_active) throw_exception(Exc::NoActiveEnvironmentFound, "no active environment found.");
  return *t_active;
}

void enter_active_environment(const ArcEnv& env) {
  if (t_active) throw_exception(Exc::MultipleActiveEnvironments, "multiple active environments are not allowed");
  t_active = env;
}

void clear_active_environment() noexcept {
  // Releasing the handle runs no Python code.
  t_active.reset();
}

}  // namespace qvm::py
