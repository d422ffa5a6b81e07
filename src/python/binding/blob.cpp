/*
 * Helpers behind the binding classes' encode and decode methods: they read the compress and level
 * arguments, seal a message or a core-sealed blob into a new bytes object, open blobs with
 * decompressor failures reported as IoError, and view bytes as ByteView.
 */
#include "python/binding/blob.hpp"

#include "error/io_error.hpp"
#include "python/binding/toolkit.hpp"
#include "serializer/io_failure.hpp"

namespace qvm::py {

CompressChoice compress_arguments(PyObject* compress, PyObject* level) {
  CompressChoice choice;
  if (compress != nullptr) {
    // None means no compression; omitting the argument keeps the default true.
    choice.compress = compress != Py_None && argument("compress", [&] { return to_bool(compress); });
  }
  if (level != nullptr && level != Py_None) choice.level = argument("level", [&] { return to_i32(level); });
  return choice;
}

Ref seal_blob(ByteView message, const CompressChoice& choice, std::uint32_t layout) {
  // private_work is given the message size, which decides whether the lock is released during
  // compression.
  const Bytes blob = private_work(message.size(), [&] {
    return BlobEnvelope::seal(message, choice.compress, choice.level, layout);
  });
  return Ref::check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(blob.data()),
                                              static_cast<Py_ssize_t>(blob.size())));
}

Ref blob_object(SealedBlob&& blob) {
  Ref bytes = Ref::check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(blob.size())));
  // The bytes object is allocated at the blob's size and the blob is moved straight into its
  // buffer.
  std::move(blob).move_to(reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes.get())));
  return bytes;
}

MessageBytes open_blob(ByteView blob) {
  try {
    return BlobEnvelope::open(blob);
  } catch (const IoFailure& failure) {
    // The failure becomes an IoError with the same text.
    throw IoError::with_text(failure.what());
  }
}

ByteView byte_view(std::string_view bytes) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace qvm::py
