#include "serializer/collection_scan.hpp"

#include <algorithm>

#include "error/internal_fault.hpp"
#include "serializer/expression_parts.hpp"
#include "serializer/stored_constraint.hpp"
#include "serializer/stored_message_stream.hpp"
#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/list_growth.hpp"
#include "serializer/wire/stream_reader.hpp"

namespace qvm {
namespace {

constexpr std::string_view kCollectionMessage = "SerConstraintCollection";

}  // namespace

ScannedCollection ScannedCollection::of_blob(ByteView blob) {
  // The message is read as one of known length, so that every length in it
  // is checked against the end of the message before its bytes are read,
  // as the buffer reader checks them.
  StoredMessageStream message(blob, StoredMessageStream::Length::Known);
  wire::ByteStream& in = message.bytes();
  ScannedCollection scanned;
  try {
    scanned.scan(in, message.length());
  } catch (const wire::StreamCut&) {
    // Only a declared length can be short, and the frame reader fails such
    // frames (in the drain) as they end.
    in.drain();
    internal_fault("zstd frames ended short of their declared content size");
  }
  // What follows the message fails as decompressing it whole would.
  in.drain();
  return scanned;
}

void ScannedCollection::scan(wire::ByteStream& in, std::uint64_t length) {
  clear();
  const std::uint64_t end = in.offset() + length;
  try {
    read_fields(in, length);
  } catch (const wire::DecodeFailure& failure) {
    clear();
    failure_ = failure.to_model_error();
    in.skip(end - in.offset());
  }
}

ConstraintCollection ScannedCollection::build(const ArcEnv& env, EnvMembership& membership) const {
  if (failure_) throw *failure_;
  const std::size_t n = std::min({lhsides_.size(), rhsides_.size(), comparators_.size(), name_ends_.size()});
  ConstraintCollection collection;
  collection.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    put_stored_constraint(collection, build_expression(lhsides_.parts(k), env, membership), comparators_[k],
                          name_at(k), rhsides_[k]);
  }
  return collection;
}

ConstraintCollection ScannedCollection::build(const ArcEnv& env) const {
  EnvMembership membership(env);
  return build(env, membership);
}

void ScannedCollection::read_fields(wire::ByteStream& in, std::uint64_t length) {
  wire::StreamReader r(in, kCollectionMessage, length);
  std::string name;
  while (r.next()) {
    switch (r.field()) {
      case 1:
        lhsides_.scan(in, r.read_length("lhsides"));
        break;
      case 2:
        r.read_doubles("rhsides", [this](double value) { wire::append(rhsides_, value); });
        break;
      case 3:
        r.read_varints("comparators", [this](std::uint64_t code) {
          wire::append(comparators_, static_cast<std::uint32_t>(code));
        });
        break;
      case 4:
        r.read_text("names", name);
        wire::make_room(names_, name.size());
        names_ += name;
        wire::append(name_ends_, names_.size());
        break;
      default:
        r.skip();
    }
  }
}

std::string_view ScannedCollection::name_at(std::size_t k) const {
  const std::size_t begin = k == 0 ? 0 : name_ends_[k - 1];
  return std::string_view(names_).substr(begin, name_ends_[k] - begin);
}

void ScannedCollection::clear() {
  failure_.reset();
  lhsides_.clear();
  rhsides_.clear();
  comparators_.clear();
  names_.clear();
  name_ends_.clear();
}

}  // namespace qvm
