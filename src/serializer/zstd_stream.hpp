// zstd compression and decompression of whole payloads through the streaming
// API, with one reusable context per thread.
#pragma once

#include "serializer/wire/bytes.hpp"

namespace qvm {

// One zstd frame of `message` at `level` (passed to zstd unchanged), without
// dictionary. Throws ModelError::Compression with zstd's error text.
Bytes zstd_compress(ByteView message, int level);

// The concatenated contents of the zstd frames in `data`. Throws IoFailure:
// "incomplete frame" when the data is empty or ends inside a frame, zstd's
// error name when zstd rejects the data. Output grows with the bytes actually
// produced; a frame's declared size is trusted only up to a bound.
Bytes zstd_decompress(ByteView data);

}  // namespace qvm
