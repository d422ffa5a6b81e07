// Stored form of solutions, SerSolution. Layout 1 (written and read):
//   1 num_samples: uint64   2 variable_names: repeated string   3 sense: string
//   4 timing: optional SerTiming bytes   5 sample_types: bytes (0 binary,
//   1 spin, 2 integer, 3 real, 4 skipped)   6 bins: bit string, 7 n_bins
//   8 spins: bit string (set = -1), 9 n_spins   10 ints: packed int64
//   11 reals: packed double   12 counts: packed uint64   13 obj_values,
//   14 raw_energies: packed double   17 constraints: bit string (sample-major),
//   18 n_constraints   19 variable_bounds: bit string, 20 n_variable_bounds
//   21 constraint_names, 22 variable_bound_names: repeated string
// Bit strings are least significant bit first. Columns are stored one after
// the other; feasibility is not stored but recomputed from the flag columns.
// Layout 0 (read only) stores values sample-major and flags per sample.
#pragma once

#include "core/solution.hpp"
#include "serializer/envelope.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm {

struct SerSolution {
  // The layout-1 message bytes (the envelope names version 1).
  static Bytes encode_v1(const Solution& solution);

  // V0 reads layout 0; V1 and Unversioned read layout 1.
  static Solution decode(ByteView bytes, PayloadVersion version);
  // Readers never allocate by a stored count beyond what the data present
  // supports. Malformed bytes, a sense text that names no sense, an unknown
  // sample type code, columns that run past their stored values, an instant
  // out of range: ModelError::Decoding. Values a column refuses and per-sample
  // lists that do not fit the counts: the column's or the solution's error.
  static Solution decode_v0(ByteView bytes);
  static Solution decode_v1(ByteView bytes);
};

}  // namespace qvm
