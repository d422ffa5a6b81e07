// Sealing of the messages that may hold the dense lists of far ids (models,
// constraint collections): a variable at id 2^32 - 2 makes each stored
// expression tens of gigabytes of zeros, seconds of compressing. Such a
// message streams into the compressor through a sink that counts the bytes
// it passes on as work done (util/interrupt.hpp), so the seal stops with
// Interrupted when asked to; what it built is released as that unwinds. A
// caller that holds a native lock meanwhile runs the seal with the
// interrupt handlers deferred.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "serializer/sealed_blob.hpp"
#include "serializer/wire/byte_sink.hpp"
#include "serializer/wire/writer.hpp"
#include "serializer/zstd_stream.hpp"

namespace qvm {

// Passes every byte on to `inner` in pieces of at most a mebibyte, counting
// each piece as work done once it is passed on.
class PolledSink final : public wire::ByteSink {
 public:
  explicit PolledSink(wire::ByteSink& inner) noexcept : inner_(inner) {}

  void put(ByteView bytes) override;
  void put_zeros(std::uint64_t count) override;

 private:
  wire::ByteSink& inner_;
};

// seal_message (sealed_blob.hpp), the same bytes, with a streamed message
// passed through a PolledSink. The messages compressed whole or written
// uncompressed take a few milliseconds per megabyte of memory they fill, and
// are not polled.
template <typename Body>
SealedBlob seal_message_polled(Body&& body, bool compress, std::optional<std::int32_t> level,
                               std::uint32_t version) {
  return seal_message(std::forward<Body>(body), compress, level, version,
                      [](wire::ByteSink& sink) { return PolledSink(sink); });
}

}  // namespace qvm
