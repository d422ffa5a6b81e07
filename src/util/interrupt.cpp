/*
 * Keeps the interrupt hook in one atomic shared by all threads; each thread whose poll count runs
 * out reads it and may throw.
 */
#include "util/interrupt.hpp"

#include <atomic>

namespace qvm {
namespace {

std::atomic<InterruptHook> g_hook{nullptr};

}  // namespace

void set_interrupt_hook(InterruptHook hook) noexcept { g_hook.store(hook, std::memory_order_release); }

void detail::ask_interrupt_hook() {
  t_units_before_poll = kPollUnits;
  const InterruptHook hook = g_hook.load(std::memory_order_acquire);
  if (hook != nullptr && hook()) throw Interrupted();
}

}  // namespace qvm
