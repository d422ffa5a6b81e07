#include "serializer/solution_codec.hpp"

namespace qvm {

// The layouts themselves: solution_codec_v0.cpp and solution_codec_v1.cpp.
Solution SerSolution::decode(ByteView bytes, PayloadVersion version) {
  return version == PayloadVersion::V0 ? decode_v0(bytes) : decode_v1(bytes);
}

}  // namespace qvm
