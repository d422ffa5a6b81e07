// The envelope of the artifacts of passes written in Python: exact bytes,
// round trips, and every way damaged bytes fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error/model_error.hpp"
#include "transform/adapter_envelope.hpp"

namespace qvm {
namespace {

// Copies the string's characters byte for byte, so a literal with an escape such as "\x01" yields
// that single byte.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Prefixes the content with its size as four big-endian bytes, so a 3-byte field starts 0, 0, 0,
// 3. The size is cut to 32 bits.
Bytes field(const Bytes& content) {
  const auto n = static_cast<std::uint32_t>(content.size());
  return concat(
      {Bytes{std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)}, content});
}

// Five bytes: the four-character magic followed by the version byte 1. Every hand-built envelope
// below starts with it.
Bytes envelope_header() { return text("PTA1\x01"); }

// The message of the decoding error `read` throws.
std::string decoding_failure(const Bytes& data) {
  try {
    read_adapter_envelope(data);
  } catch (const ModelError& error) {
    // Only a decoding error counts. The full message is printed on a mismatch, while the cases
    // compare first().
    EXPECT_EQ(error.kind(), ErrorKind::Decoding) << error.message();
    return error.first();
  }
  // Reached only when reading returns normally. The empty string then also fails the caller's
  // comparison.
  ADD_FAILURE() << "no error";
  return {};
}

TEST(AdapterEnvelope, PassReferenceBytes) {
  // The reference is a five-byte header followed by two fields. Each field is a four-byte length
  // of 1 and then the one byte of the name.
  EXPECT_EQ(write_adapter_pass_reference("m", "P"),
            (Bytes{0x50, 0x54, 0x42, 0x31, 0x01, 0, 0, 0, 1, 0x6D, 0, 0, 0, 1, 0x50}));
}

TEST(AdapterEnvelope, EnvelopeBytesAndRoundTrip) {
  const Bytes payload{0, 1, 2, 0xFF};
  const Bytes written = write_adapter_envelope("mod", "Art", payload, "m", "P");
  // The envelope is the header and four fields in order: artifact module, artifact qualified name,
  // payload, and the whole pass reference as the last field's content.
  EXPECT_EQ(written, concat({envelope_header(), field(text("mod")), field(text("Art")), field(payload),
                             field(write_adapter_pass_reference("m", "P"))}));
  const EnvelopeContent read = read_adapter_envelope(written);
  EXPECT_EQ(read.artifact_module, "mod");
  EXPECT_EQ(read.artifact_qualname, "Art");
  EXPECT_EQ(read.payload, payload);
  EXPECT_EQ(read.pass_module, "m");
  EXPECT_EQ(read.pass_qualname, "P");
}

TEST(AdapterEnvelope, EmptyPayloadAndTrailingBytes) {
  // An empty module name and an empty payload are written as zero-length fields and read back
  // empty.
  Bytes written = write_adapter_envelope("", "A", {}, "m", "P");
  written.push_back(0x99);  // ignored after the last field
  const EnvelopeContent read = read_adapter_envelope(written);
  EXPECT_TRUE(read.payload.empty());
  EXPECT_EQ(read.artifact_module, "");
  // Bytes after the pass reference's last field are ignored too.
  Bytes reference = write_adapter_pass_reference("m", "P");
  reference.push_back(7);
  // The nested reference carries one extra byte, and the field length covers it, so only the
  // reference's own trailing data is added.
  const Bytes with_long_reference =
      concat({envelope_header(), field(text("a")), field(text("A")), field({}), field(reference)});
  EXPECT_EQ(read_adapter_envelope(with_long_reference).pass_qualname, "P");
}

// One damaged input: a label printed on failure, the bytes, and the exact first message that
// reading must throw.
struct Damaged {
  const char* label;
  Bytes data;
  std::string message;
};

TEST(AdapterEnvelope, DamagedBytesFailInOrder) {
  const Bytes reference = write_adapter_pass_reference("m", "P");
  // Each case shows which check fires first. "no field" has a valid header and nothing after it,
  // so reading the first length fails. "last field past end" declares 40 bytes while only the
  // 15-byte reference follows. The UTF-8 cases show that text is checked field by field as it is
  // read: the bad byte at index 2 is reported although a later length runs past the end. Indexes
  // count from the start of the field's content.
  const std::vector<Damaged> cases = {
      {"empty", {}, "invalid artifact header"},
      {"magic only", text("PTA1"), "invalid artifact header"},
      {"other magic", text("PTB1\x01"), "invalid artifact header"},
      {"version 2", text("PTA1\x02"), "unsupported artifact version: 2"},
      {"no field", text("PTA1\x01"), "truncated artifact field length"},
      {"short length", concat({envelope_header(), Bytes{0, 0, 1}}), "truncated artifact field length"},
      {"length past end", concat({envelope_header(), Bytes{0, 0, 0, 5}, text("abc")}),
       "truncated artifact field content"},
      {"last field past end",
       concat(
           {envelope_header(), field(text("a")), field(text("A")), field({}), Bytes{0, 0, 0, 40}, reference}),
       "truncated artifact field content"},
      {"empty pass reference",
       concat({envelope_header(), field(text("a")), field(text("A")), field({}), field({})}),
       "invalid artifact header"},
      {"pass reference version",
       concat({envelope_header(), field(text("a")), field(text("A")), field({}), field(text("PTB1\x03"))}),
       "unsupported artifact version: 3"},
      {"bad UTF-8 first, later field damaged too",
       concat({envelope_header(), field(Bytes{'o', 'k', 0xC3, 0x28}), Bytes{0, 0, 0, 90}}),
       "invalid utf-8 sequence from index 2"},
      {"incomplete UTF-8", concat({envelope_header(), field(text("a")), field(Bytes{'A', 0xE2, 0x82})}),
       "incomplete utf-8 byte sequence from index 1"},
      {"surrogate in pass name",
       concat({envelope_header(), field(text("a")), field(text("A")), field({}),
               field(concat({text("PTB1\x01"), field(text("m")), field(Bytes{0xED, 0xA0, 0x80})}))}),
       "invalid utf-8 sequence from index 0"},
  };
  for (const Damaged& c : cases) EXPECT_EQ(decoding_failure(c.data), c.message) << c.label;
}

}  // namespace
}  // namespace qvm
