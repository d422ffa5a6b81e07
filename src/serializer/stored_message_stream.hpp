// The message of a stored blob (envelope of any version, BlobEnvelope::locate)
// as a stream, for the readers that read it as it arrives: the blob's own
// bytes when stored plain, the contents of its zstd frames as they
// decompress otherwise.
#pragma once

#include <cstdint>
#include <optional>

#include "serializer/wire/byte_stream.hpp"
#include "serializer/wire/bytes.hpp"
#include "serializer/zstd_stream.hpp"

namespace qvm {

class StoredMessageStream {
 public:
  // Whether the reader must know the message's length before reading it.
  enum class Length {
    Unneeded,  // read to the stream's end
    Known,     // as stored, as every frame declares it, or else counted
  };

  // `blob` must outlive the stream. A length counted is counted in a first
  // pass over the frames that keeps nothing; that pass throws IoFailure for
  // frames that do not decompress (before any byte is read) and may throw
  // Interrupted.
  StoredMessageStream(ByteView blob, Length length);
  StoredMessageStream(const StoredMessageStream&) = delete;
  StoredMessageStream& operator=(const StoredMessageStream&) = delete;

  // The message from its start. The frames' failures (IoFailure) show where
  // zstd finds them.
  wire::ByteStream& bytes() noexcept { return *in_; }
  // With Length::Known, the message's length. A length the frames declare
  // is checked against each frame's content as the frame ends: frames that
  // end short of it fail first.
  std::uint64_t length() const noexcept { return length_; }

 private:
  std::optional<ZstdFrameReader> frames_;
  std::optional<wire::ByteStream> in_;
  std::uint64_t length_ = 0;
};

}  // namespace qvm
