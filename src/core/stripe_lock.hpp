// A small process-wide table of mutexes, picked by address: guards the lazy
// merge of pending terms when two readers share an expression.
#pragma once

#include <mutex>

namespace qvm::detail {

std::mutex& stripe_lock(const void* address);

}  // namespace qvm::detail
