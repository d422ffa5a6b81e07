// The arguments and envelopes shared by the encode and decode methods of
// the binding classes.
#pragma once

#include <cstdint>
#include <optional>

#include "error/io_error.hpp"
#include "python/binding/ref.hpp"
#include "serializer/io_failure.hpp"
#include "serializer/envelope.hpp"
#include "serializer/sealed_blob.hpp"
#include "serializer/wire/bytes.hpp"

namespace qvm::py {

// `compress` (omitted: true, None: false, else a bool) and `level`
// (omitted or None: the default 3, else a signed 32-bit int, passed on
// unchanged), converted under their parameter names.
struct CompressChoice {
  bool compress = true;
  std::optional<std::int32_t> level;
};
CompressChoice compress_arguments(PyObject* compress, PyObject* level);

// The blob of a finished message: SerCompressed inside SerVersioned at
// `layout`, as a new bytes object. The message is private by now, so it is
// compressed without the interpreter lock when it is large. A compressor
// failure is ModelError::Compression.
Ref seal_blob(ByteView message, const CompressChoice& choice, std::uint32_t layout);
// A blob sealed by the core, copied into a new bytes object (its parts are
// released as they are copied).
Ref blob_object(SealedBlob&& blob);

// The message and layout version of a blob (both envelope layers read
// leniently). A payload that does not decompress raises OSError with the
// decompressor's text. The result may view `blob`.
MessageBytes open_blob(ByteView blob);

// The result of `read`, a reader of whole blobs that decompresses as it
// reads: a payload that does not decompress raises OSError with the
// decompressor's text, as in open_blob.
template <typename Read>
auto read_whole_blob(Read&& read) {
  try {
    return read();
  } catch (const IoFailure& failure) {
    throw IoError::with_text(failure.what());
  }
}

// The bytes of a bytes object (or subclass) as a view; valid while it lives.
ByteView byte_view(std::string_view bytes);

}  // namespace qvm::py
