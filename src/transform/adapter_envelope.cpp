/*
 * Writes and reads the envelope bytes of artifacts from passes written in Python. Each record has
 * a five-byte header (magic, then version) followed by fields that are each a 32-bit big-endian
 * length and its bytes. write_adapter_envelope builds the pass reference first and stores it whole
 * as the fourth field, so the reference is a nested record with its own header.
 * read_adapter_envelope does the same in reverse: it checks the outer header and reads three
 * fields, then checks the reference's header and reads its two names. Name fields must pass the
 * UTF-8 check before they become strings; the payload stays raw bytes.
 */
#include "transform/adapter_envelope.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "error/model_error.hpp"

namespace qvm {
namespace {

constexpr std::array<std::uint8_t, 4> kEnvelopeMagic{'P', 'T', 'A', '1'};
constexpr std::array<std::uint8_t, 4> kPassReferenceMagic{'P', 'T', 'B', '1'};
constexpr std::uint8_t kVersion = 1;
// Four magic bytes plus one version byte. read_header checks exactly this many bytes, and field
// reading starts at this position.
constexpr std::size_t kHeaderSize = 5;

[[noreturn]] void fail_decoding(std::string text) { throw ModelError(ErrorKind::Decoding, std::move(text)); }

// For example, a 3-byte field is written as 00 00 00 03 and then its three bytes. The size test
// comes before the cast, so a longer field is refused instead of having its length wrapped.
void write_field(Bytes& out, ByteView field, std::string_view what) {
  if (field.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw ModelError(ErrorKind::Internal, "artifact field too long to store: " + std::string(what));
  }
  const auto length = static_cast<std::uint32_t>(field.size());
  out.push_back(static_cast<std::uint8_t>(length >> 24));
  out.push_back(static_cast<std::uint8_t>(length >> 16));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), field.begin(), field.end());
}

ByteView text_bytes(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void write_header(Bytes& out, const std::array<std::uint8_t, 4>& magic) {
  out.insert(out.end(), magic.begin(), magic.end());
  out.push_back(kVersion);
}

// Checks magic and version; the reading position is then kHeaderSize.
void read_header(ByteView data, const std::array<std::uint8_t, 4>& magic) {
  // The size test runs first, so neither the magic comparison nor data[4] reads past a short
  // buffer.
  if (data.size() < kHeaderSize || !std::equal(magic.begin(), magic.end(), data.begin())) {
    fail_decoding("invalid artifact header");
  }
  if (data[4] != kVersion) fail_decoding("unsupported artifact version: " + std::to_string(data[4]));
}

// Length of the UTF-8 sequence a lead byte starts and the allowed range of
// its second byte; 0 for a byte that cannot start one.
struct Lead {
  std::size_t length;
  std::uint8_t low;
  std::uint8_t high;
};

// The second-byte bounds refuse overlong forms (E0, F0), UTF-16 surrogates (ED) and code points
// above U+10FFFF (F4). C0, C1 and F5 to FF get length 0.
Lead lead_of(std::uint8_t byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Throws the decoding error naming the index of the first bad sequence.
void check_utf8(ByteView bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Lead lead = lead_of(bytes[i]);
    if (lead.length == 1) {
      ++i;
      continue;
    }
    // A lead of length 0 sets valid to false, so the loop is skipped and the error names i.
    // Continuation bytes after the second must lie in 80..BF. For example, a text ending in E2 82:
    // the byte 82 passes at k = 1, then at k = 2 the index i + 2 reaches the size and "incomplete"
    // is thrown from index i.
    bool valid = lead.length != 0;
    std::size_t k = 1;
    for (; valid && k < lead.length; ++k) {
      if (i + k >= bytes.size()) {
        fail_decoding("incomplete utf-8 byte sequence from index " + std::to_string(i));
      }
      const std::uint8_t low = k == 1 ? lead.low : 0x80;
      const std::uint8_t high = k == 1 ? lead.high : 0xBF;
      valid = bytes[i + k] >= low && bytes[i + k] <= high;
    }
    if (!valid) fail_decoding("invalid utf-8 sequence from index " + std::to_string(i));
    i += lead.length;
  }
}

}  // namespace

Bytes write_adapter_pass_reference(std::string_view pass_module, std::string_view pass_qualname) {
  Bytes out;
  // The 8 is the two 4-byte length prefixes.
  out.reserve(kHeaderSize + 8 + pass_module.size() + pass_qualname.size());
  write_header(out, kPassReferenceMagic);
  write_field(out, text_bytes(pass_module), "pass module");
  write_field(out, text_bytes(pass_qualname), "pass qualified name");
  return out;
}

Bytes write_adapter_envelope(std::string_view artifact_module, std::string_view artifact_qualname,
                             ByteView payload, std::string_view pass_module, std::string_view pass_qualname) {
  // The reference is built first, so its exact size is known for the reserve and it can be stored
  // as one length-prefixed field.
  const Bytes reference = write_adapter_pass_reference(pass_module, pass_qualname);
  Bytes out;
  // The 16 is the four length prefixes.
  out.reserve(kHeaderSize + 16 + artifact_module.size() + artifact_qualname.size() + payload.size() +
              reference.size());
  write_header(out, kEnvelopeMagic);
  write_field(out, text_bytes(artifact_module), "artifact module");
  write_field(out, text_bytes(artifact_qualname), "artifact qualified name");
  write_field(out, payload, "artifact payload");
  write_field(out, reference, "pass reference");
  return out;
}

Bytes read_envelope_field(ByteView data, std::size_t& position) {
  // The first test keeps the subtraction from wrapping when position is past the end. For example,
  // with size 10 and position 5 the length fits; position then becomes 9, and a length of 2
  // exceeds the 1 byte left, which gives "truncated content".
  if (data.size() < position || data.size() - position < 4) fail_decoding("truncated artifact field length");
  const std::uint32_t length = (std::uint32_t{data[position]} << 24) |
                               (std::uint32_t{data[position + 1]} << 16) |
                               (std::uint32_t{data[position + 2]} << 8) | std::uint32_t{data[position + 3]};
  position += 4;
  // After the advance, position is at most the size, so this subtraction cannot wrap.
  if (data.size() - position < length) fail_decoding("truncated artifact field content");
  Bytes field(data.begin() + static_cast<std::ptrdiff_t>(position),
              data.begin() + static_cast<std::ptrdiff_t>(position + length));
  position += length;
  return field;
}

std::string read_envelope_string(ByteView data, std::size_t& position) {
  Bytes field = read_envelope_field(data, position);
  // The bytes are validated before conversion, and the string holds them unchanged.
  check_utf8(field);
  return std::string(field.begin(), field.end());
}

EnvelopeContent read_adapter_envelope(ByteView data) {
  read_header(data, kEnvelopeMagic);
  EnvelopeContent content;
  std::size_t position = kHeaderSize;
  content.artifact_module = read_envelope_string(data, position);
  content.artifact_qualname = read_envelope_string(data, position);
  content.payload = read_envelope_field(data, position);
  // Bytes after this fourth field are never looked at. The same holds for bytes inside the
  // reference after its second name.
  const Bytes reference = read_envelope_field(data, position);
  // The reference carries its own header. A reference shorter than five bytes, or one with the
  // envelope's magic, fails here as "invalid artifact header".
  read_header(reference, kPassReferenceMagic);
  std::size_t reference_position = kHeaderSize;
  content.pass_module = read_envelope_string(reference, reference_position);
  content.pass_qualname = read_envelope_string(reference, reference_position);
  return content;
}

}  // namespace qvm
