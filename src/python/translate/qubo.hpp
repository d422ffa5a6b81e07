// PyQuboTranslator (dense QUBO matrices to and from models) and PyQubo, the
// read-only record that from_qvm returns.
#pragma once

#include <variant>

#include "python/binding/class.hpp"
#include "translate/qubo.hpp"

namespace qvm::py {

// PyQubo's state: the matrix record and, until the first read of `matrix`,
// the array that read hands out, written by from_qvm together with the
// stored rows (dense matrices only). Later reads build new arrays from the
// record.
struct QuboPayload {
  QuboMatrix qubo;
  Ref first_matrix;
};

Class<QuboPayload>& PyQubo();
// No instances and no state: the class only carries its static methods.
Class<std::monostate>& PyQuboTranslator();

}  // namespace qvm::py
