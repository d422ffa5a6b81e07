// The proto3 wire layer: byte-exact writer output, reader semantics and the
// exact failure texts of malformed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "serializer/wire/reader.hpp"
#include "serializer/wire/utf8_check.hpp"
#include "serializer/wire/writer.hpp"
#include "util/available_memory.hpp"
#include "wire_test_util.hpp"

namespace qvm {
namespace {

using testing::concat;
using testing::hex;
using testing::kDecodePrefix;
using testing::repeat;
using testing::to_hex;
using wire::Presence;
using wire::Writer;

// Runs body through encode_message and returns the bytes as hex, so each expectation reads as a
// spaced byte list.
template <typename Body>
std::string written(Body&& body) {
  return to_hex(wire::encode_message(body));
}

// The proto3 default rule is checked case by case: zero, false, both signed zeros and empty text
// are dropped unless Presence::Explicit is passed. NaN is not equal to zero, so it is written. As
// a worked example, 300 is 0b100101100. Its low seven bits 0x2c with the continuation bit set give
// ac, and the remaining 2 gives 02. A key is (field << 3) | wire type, so field 16 gives 128 and
// needs two bytes, 80 01.
TEST(WireWriter, ScalarsFollowTheOmissionRules) {
  struct Case {
    const char* what;
    std::function<void(Writer&)> body;
    std::string expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"nothing", [](Writer&) {}, ""},
      {"zero uint32 left out", [](Writer& w) { w.uint32(1, 0); }, ""},
      {"explicit zero written", [](Writer& w) { w.uint32(1, 0, Presence::Explicit); }, "08 00"},
      {"one byte varint", [](Writer& w) { w.uint32(1, 1); }, "08 01"},
      {"two byte varint", [](Writer& w) { w.uint32(1, 300); }, "08 ac 02"},
      {"max uint64", [](Writer& w) { w.uint64(2, ~0ULL); }, "10 ff ff ff ff ff ff ff ff ff 01"},
      {"negative int32 takes ten bytes", [](Writer& w) { w.int32(1, -1); },
       "08 ff ff ff ff ff ff ff ff ff 01"},
      {"negative int64", [](Writer& w) { w.int64(1, -2); }, "08 fe ff ff ff ff ff ff ff ff 01"},
      {"false left out", [](Writer& w) { w.boolean(1, false); }, ""},
      {"true", [](Writer& w) { w.boolean(1, true); }, "08 01"},
      {"two byte key", [](Writer& w) { w.uint32(16, 1); }, "80 01 01"},
      {"zero double left out", [](Writer& w) { w.float64(3, 0.0); }, ""},
      {"negative zero left out", [](Writer& w) { w.float64(3, -0.0); }, ""},
      {"explicit zero double", [](Writer& w) { w.float64(3, 0.0, Presence::Explicit); },
       "19 00 00 00 00 00 00 00 00"},
      {"double", [](Writer& w) { w.float64(3, 1.5); }, "19 00 00 00 00 00 00 f8 3f"},
      {"NaN written", [&](Writer& w) { w.float64(3, nan); }, "19 00 00 00 00 00 00 f8 7f"},
      {"empty text left out", [](Writer& w) { w.string(2, ""); }, ""},
      {"explicit empty text", [](Writer& w) { w.string(2, "", Presence::Explicit); }, "12 00"},
      {"text", [](Writer& w) { w.string(2, "hi"); }, "12 02 68 69"},
      {"fields in call order",
       [](Writer& w) {
         w.uint32(1, 1);
         w.string(2, "a");
       },
       "08 01 12 01 61"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.body), c.expected) << c.what;
}

// Packed lists write one length-delimited field: the key, the payload length, then the values back
// to back. An empty list is dropped. For {1, 300} the payload 01 ac 02 is 3 bytes under key (3 <<
// 3) | 2 = 1a. Repeated strings and bytes instead write one field per element, and empty elements
// are still written.
TEST(WireWriter, RepeatedFields) {
  const std::vector<std::uint32_t> small = {1, 300};
  const std::vector<std::int64_t> signed_values = {-1, 1};
  const std::vector<double> doubles = {1.0};
  const std::vector<bool> flags = {true, false, true};
  const std::vector<std::uint8_t> byte_flags = {0, 7};
  const std::vector<std::string> texts = {"a", ""};
  const std::vector<Bytes> blobs = {Bytes{}, Bytes{0xff}};
  EXPECT_EQ(written([&](Writer& w) { w.packed_uint32(3, small); }), "1a 03 01 ac 02");
  EXPECT_EQ(written([&](Writer& w) { w.packed_uint32(3, {}); }), "");
  EXPECT_EQ(written([&](Writer& w) { w.packed_int64(1, signed_values); }),
            "0a 0b ff ff ff ff ff ff ff ff ff 01 01");
  EXPECT_EQ(written([&](Writer& w) { w.packed_double(4, doubles); }), "22 08 00 00 00 00 00 00 f0 3f");
  EXPECT_EQ(written([&](Writer& w) { w.packed_bool(5, flags); }), "2a 03 01 00 01");
  // A byte flag of 7 is written as 01, so any non-zero byte counts as true.
  EXPECT_EQ(written([&](Writer& w) { w.packed_bool(5, byte_flags); }), "2a 02 00 01");
  EXPECT_EQ(written([&](Writer& w) { w.repeated_string(7, texts); }), "3a 01 61 3a 00");
  EXPECT_EQ(written([&](Writer& w) { w.repeated_bytes(1, blobs); }), "0a 00 0a 01 ff");
}

// A sparse entry, read through the index_of and value_of accessors given to packed_double_at.
struct Entry {
  std::uint32_t index;
  double value;
};

// " 00" n times.
std::string zero_bytes(std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) out += " 00";
  return out;
}

// The *_at writers expand sparse input into a dense list of the given length, padding with zeros.
// Length 5 with true at 1 and 3 gives 00 01 00 01 00. Length 2 with nothing true is still written,
// and only length 0 drops the field.
TEST(WireWriter, DenseListsGivenSparsely) {
  const std::vector<std::uint32_t> true_at = {1, 3};
  const std::vector<Entry> entries = {{0, 1.0}, {2, -2.0}};
  const auto index_of = [](const Entry& e) { return e.index; };
  const auto value_of = [](const Entry& e) { return e.value; };
  const std::vector<std::uint32_t> none;
  // Ranges include the low end and exclude the high end: {1,3} yields 1 and 2, {127,129} yields 7f
  // and 80 01, and {7,7} yields nothing. In the wide set, 2^28-1, 2^28 and 4294967294 take 4, 5
  // and 5 bytes, for a payload of 14 (0e). 4294967295 is only an end and is never written.
  const std::vector<wire::ValueRange> ranges = {{1, 3}, {127, 129}, {7, 7}};
  const std::vector<wire::ValueRange> wide_ranges = {{(1u << 28) - 1, (1u << 28) + 1},
                                                     {4294967294u, 4294967295u}};
  const std::vector<wire::ValueRange> empty_ranges = {{5, 5}};
  struct Case {
    const char* what;
    std::function<void(Writer&)> body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"flags", [&](Writer& w) { w.packed_bool_at(2, 5, true_at); }, "12 05 00 01 00 01 00"},
      {"flags, none true", [&](Writer& w) { w.packed_bool_at(2, 2, none); }, "12 02 00 00"},
      {"no flags left out", [&](Writer& w) { w.packed_bool_at(2, 0, none); }, ""},
      {"doubles",
       [&](Writer& w) { w.packed_double_at(4, 3, std::span<const Entry>(entries), index_of, value_of); },
       "22 18 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 c0"},
      {"doubles past the last entry",
       [&](Writer& w) {
         // Only entry 0 is given for a list of 4. The remaining three doubles are zeros, so the
         // payload is 4 × 8 = 32 bytes (20), of which 24 are zero.
         w.packed_double_at(4, 4, std::span<const Entry>(entries).first(1), index_of, value_of);
       },
       "22 20 00 00 00 00 00 00 f0 3f" + zero_bytes(24)},
      {"generated varints",
       [](Writer& w) {
         w.packed_varints_of(6, [](auto emit) {
           emit(1);
           emit(300);
         });
       },
       "32 03 01 ac 02"},
      {"no generated varints left out", [](Writer& w) { w.packed_varints_of(6, [](auto) {}); }, ""},
      {"value ranges", [&](Writer& w) { w.packed_uint32_ranges(6, ranges); }, "32 05 01 02 7f 80 01"},
      {"value ranges up to 2^32 - 2", [&](Writer& w) { w.packed_uint32_ranges(6, wide_ranges); },
       "32 0e ff ff ff 7f 80 80 80 80 01 fe ff ff ff 0f"},
      {"ranges without values left out", [&](Writer& w) { w.packed_uint32_ranges(6, empty_ranges); }, ""},
      {"generated doubles", [](Writer& w) { w.packed_doubles_of(8, 1, [](auto emit) { emit(2.0); }); },
       "42 08 00 00 00 00 00 00 00 40"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.body), c.expected) << c.what;
  // An index out of order or at the length is a fault, not a longer list.
  const std::vector<std::uint32_t> unordered = {3, 1};
  // Indices must rise strictly and stay below the length. {3, 1} breaks the order, and index 3 in
  // a list of 3 sits at the length. Both throw InternalFault.
  EXPECT_THROW(written([&](Writer& w) { w.packed_bool_at(2, 5, unordered); }), InternalFault);
  EXPECT_THROW(written([&](Writer& w) { w.packed_bool_at(2, 3, true_at); }), InternalFault);
}

// Collects what a streamed message hands over, zero runs as counts.
class CollectingSink final : public wire::ByteSink {
 public:
  // Every byte received, with zero runs appended as real zeros, so the result can be compared to
  // the one-buffer encoding.
  Bytes bytes;
  // Counts put_zeros calls, not zero bytes.
  std::size_t zero_runs = 0;
  void put(ByteView piece) override { bytes.insert(bytes.end(), piece.begin(), piece.end()); }
  void put_zeros(std::uint64_t count) override {
    ++zero_runs;
    bytes.resize(bytes.size() + count);
  }
};

// stream_message is given the size that measure_message computed and must hand the sink exactly
// the bytes encode_message produces.
TEST(WireWriter, StreamedMessagesEqualTheOneBuffer) {
  // Every kind of field, several times larger than the staging buffer, with
  // long and short runs of zeros.
  std::vector<std::uint32_t> ids(50'000);
  // Multiplying by 7919 modulo 1,000,003 spreads the ids, so their varints have mixed widths of
  // one to three bytes.
  for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = static_cast<std::uint32_t>(k * 7919 % 1'000'003);
  const std::vector<double> doubles(20'000, 0.5);
  const std::vector<std::uint8_t> flags(100'000, 1);
  const Bytes blob(100'000, 0xab);
  // Gaps of tens of thousands of false flags lie between 3, 70,000 and 199,999.
  const std::vector<std::uint32_t> true_at = {3, 70'000, 199'999};
  // The gaps from 6 to 90,000 and from 90,000 to the length of 100,000 are long runs of zero
  // doubles. The five zeros before index 5 are a short run.
  const std::vector<Entry> entries = {{5, 1.0}, {6, 2.0}, {90'000, 3.0}};
  const std::vector<wire::ValueRange> ranges = {{1, 70'000}, {90'000, 200'000}};
  const auto body = [&](Writer& w) {
    w.uint32(1, 7);
    w.message(2, Presence::Explicit, [&](Writer& m) {
      m.packed_uint32(1, ids);
      m.packed_bool_at(2, 200'000, true_at);
      m.packed_double_at(
          3, 100'000, std::span<const Entry>(entries), [](const Entry& e) { return e.index; },
          [](const Entry& e) { return e.value; });
      m.packed_varints_of(4, [&](auto emit) {
        for (std::uint32_t id : ids) emit(id);
      });
      m.packed_doubles_of(5, doubles.size(), [&](auto emit) {
        for (double d : doubles) emit(d);
      });
      m.packed_uint32_ranges(6, ranges);
    });
    w.packed_double(3, doubles);
    w.packed_bool(4, flags);
    w.bytes(5, blob);
    w.string(6, "end");
  };
  const Bytes whole = wire::encode_message(body);
  CollectingSink sink;
  wire::stream_message(body, wire::measure_message(body), sink);
  EXPECT_EQ(sink.bytes, whole);
  // The four long gaps, two among the flags and two among the doubles, arrive through put_zeros.
  // The short leading gaps arrive inline through put.
  EXPECT_EQ(sink.zero_runs, 4u);  // the long runs only, as counts
}

TEST(WireWriter, AMessageBeyondTheMemoryLeftIsRefusedBeforeItIsWritten) {
  // Limits the memory that encode_message treats as free to 2 MiB. A 4 MiB message is refused with
  // bad_alloc, while 1 MiB fits. The 1 MiB field adds a 1-byte key and a 3-byte length (2^20 needs
  // 21 bits), so the total is +4.
  const AssumedAvailableMemory left(2 * 1024 * 1024);
  const auto of_size = [](std::size_t bytes) {
    return [bytes](Writer& w) { w.bytes(1, Bytes(bytes, 0xab)); };
  };
  EXPECT_THROW((void)wire::encode_message(of_size(4 * 1024 * 1024)), std::bad_alloc);
  EXPECT_EQ(wire::encode_message(of_size(1024 * 1024)).size(), 1024u * 1024u + 4u);
  // Streamed, the message is never held.
  CollectingSink sink;
  // Streaming has no memory check, and the 4 MiB result is 2^22 bytes plus a 1-byte key and a
  // 4-byte length varint (23 bits), for +5.
  wire::stream_message(of_size(4 * 1024 * 1024), wire::measure_message(of_size(4 * 1024 * 1024)), sink);
  EXPECT_EQ(sink.bytes.size(), 4u * 1024u * 1024u + 5u);
}

// Lengths of packed lists and nested messages are recorded while measuring and then used in the
// same order while writing. In the first case the outer payload is 4 + 6 + 4 = 14 bytes, written
// as 0e.
TEST(WireWriter, NestedMessagesAreSizedOnce) {
  const std::vector<std::uint32_t> a = {300};
  const std::vector<std::uint32_t> b = {1, 2};
  const std::vector<std::uint32_t> c = {128};
  // Packed lists and messages at several levels take their recorded lengths in order.
  EXPECT_EQ(written([&](Writer& w) {
              w.message(1, Presence::Explicit, [&](Writer& m) {
                m.packed_uint32(1, a);
                m.message(2, Presence::Explicit, [&](Writer& n) { n.packed_uint32(1, b); });
                m.packed_uint32(3, c);
              });
              w.uint32(2, 5);
            }),
            "0a 0e 0a 02 ac 02 12 04 0a 02 01 02 1a 02 80 01 10 05");
  // An empty nested message: written when explicit, left out when implicit,
  // and an omitted one still consumes the lengths recorded inside it.
  EXPECT_EQ(written([](Writer& w) { w.message(4, Presence::Explicit, [](Writer&) {}); }), "22 00");
  // The inner implicit message holds only a zero field, so it is empty and dropped, and so is its
  // implicit parent. Field 5 after them must still get its own recorded length, 02.
  EXPECT_EQ(written([&](Writer& w) {
              w.message(4, Presence::Implicit, [&](Writer& m) {
                m.message(1, Presence::Implicit, [](Writer& n) { n.uint32(1, 0); });
              });
              w.packed_uint32(5, a);
            }),
            "2a 02 ac 02");
  // A nested length that needs a two-byte varint.
  const std::string long_text(200, 'x');
  const Bytes out = wire::encode_message([&](Writer& w) {
    w.message(1, Presence::Explicit, [&](Writer& m) { m.bytes(1, as_bytes(long_text)); });
  });
  // The text with its 2-byte length c8 01 and a 1-byte key makes 203 bytes. That needs the 2-byte
  // outer length cb 01 plus the outer key, 206 bytes in all.
  ASSERT_EQ(out.size(), 2 + 1 + 3 + 200 + 1 - 1);
  EXPECT_EQ(to_hex(ByteView(out).first(6)), "0a cb 01 0a c8 01");
}

// Plain byte-by-byte decoding, for comparison with the word-at-a-time path.
bool reference_varint(ByteView bytes, std::uint64_t& value, std::size_t& used) {
  value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 10; ++i) {
    value |= static_cast<std::uint64_t>(bytes[i] & 0x7F) << (7 * i);
    if (bytes[i] < 0x80) {
      used = i + 1;
      return i < 9 || bytes[i] <= 1;
    }
  }
  return false;
}

// The values include 0, all ones, and both sides of every 7-bit width boundary. Each is placed 0
// or 2 to 9 bytes from the input end. One byte of padding cannot be built, since an explicit bytes
// field takes at least a key and a length.
TEST(Varint, EveryWidthAtEveryDistanceFromTheEnd) {
  std::vector<std::uint64_t> values = {0, ~0ULL};
  for (int bits = 7; bits < 64; bits += 7) {
    values.push_back((1ULL << bits) - 1);
    values.push_back(1ULL << bits);
  }
  for (std::uint64_t value : values) {
    for (std::size_t padding = 0; padding < 10; ++padding) {
      // The value as the last field, followed by `padding` bytes of another field.
      const Bytes bytes = wire::encode_message([&](Writer& w) {
        w.uint64(1, value, Presence::Explicit);
        // The filler payload is 0x80 bytes, which look like continuation bytes. A reader that ran
        // past the varint's terminator would decode a wrong value.
        if (padding >= 2) w.bytes(2, Bytes(padding - 2, 0x80), Presence::Explicit);
      });
      EXPECT_EQ(bytes.size(), 1 + wire::varint_size(value) + (padding >= 2 ? padding : 0));
      // Starting at 1 makes a value of 0 prove that field 1 was actually read.
      std::uint64_t read = 1;
      wire::decode_message(bytes, "M", [&](wire::Reader& r) {
        while (r.next()) {
          if (r.field() == 1)
            read = r.read_uint64("v");
          else
            r.skip();
        }
      });
      EXPECT_EQ(read, value) << "padding " << padding;
    }
  }
}

TEST(Varint, WordDecodingAgreesWithBytewiseDecoding) {
  // A fixed seed makes every trial reproducible.
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 200000; ++trial) {
    Bytes bytes(1 + rng() % 12);
    for (std::uint8_t& b : bytes) {
      const std::uint64_t r = rng();
      // About one byte in four has its high bit clear and ends a varint. The rest are forced to be
      // continuation bytes. With lengths of 1 to 12, this covers truncated, over-long and
      // tenth-byte-overflow inputs.
      b = static_cast<std::uint8_t>(r % 4 == 0 ? r >> 8 : ((r >> 8) | 0x80));
    }
    std::uint64_t expected = 0;
    std::size_t used = 0;
    const bool ok = reference_varint(bytes, expected, used);
    const std::uint8_t* pos = bytes.data();
    std::uint64_t value = 0;
    ASSERT_EQ(wire::take_varint(pos, bytes.data() + bytes.size(), value), ok) << to_hex(bytes);
    if (ok) {
      ASSERT_EQ(value, expected) << to_hex(bytes);
      ASSERT_EQ(static_cast<std::size_t>(pos - bytes.data()), used) << to_hex(bytes);
    } else {
      // On failure take_varint must leave the position untouched.
      ASSERT_EQ(pos, bytes.data());
    }
  }
}

// encode_message runs the body at least twice, once to size and once to write, and a body whose
// output differs between runs throws InternalFault. Here the first run writes 1 (one byte) and the
// second writes 300 (two bytes), both at the top level and inside a nested message.
TEST(WireWriter, BodyThatDiffersBetweenPassesIsAnInternalFault) {
  int pass = 0;
  EXPECT_THROW(wire::encode_message([&](Writer& w) { w.uint32(1, pass++ == 0 ? 1 : 300); }), InternalFault);
  pass = 0;
  EXPECT_THROW(wire::encode_message([&](Writer& w) {
                 w.message(1, Presence::Explicit, [&](Writer& m) { m.uint32(1, pass++ == 0 ? 300 : 1); });
               }),
               InternalFault);
}

// ---- reading ----

struct Inner {
  std::uint32_t x = 0;
  std::string t;
};

// A test message: 1 a: uint32, 2 s: string, 3 list: repeated uint32, 4 d: double,
// 5 ds: repeated double, 6 inner: repeated Inner {1 x: uint32, 2 t: string},
// 7 i: int64, 8 flags: repeated bool, 10 j: int32; others skipped.
struct Msg {
  std::uint32_t a = 0;
  std::string s;
  std::vector<std::uint32_t> list;
  double d = 0.0;
  std::vector<double> ds;
  std::vector<Inner> inner;
  std::int64_t i = 0;
  std::vector<bool> flags;
  std::int32_t j = 0;
};

// Reads the test message as a decoder would: loop on next(), dispatch on field(), skip unknown
// fields. Repeated fields append through read_repeated, and every occurrence of field 6 appends
// one Inner, even an empty one.
Msg read_msg(ByteView bytes) {
  Msg m;
  wire::decode_message(bytes, "Msg", [&](wire::Reader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          m.a = r.read_uint32("a");
          break;
        case 2:
          m.s = r.read_string("s");
          break;
        case 3:
          r.read_repeated("list", m.list);
          break;
        case 4:
          m.d = r.read_double("d");
          break;
        case 5:
          r.read_repeated("ds", m.ds);
          break;
        case 6:
          // The callback reads only the nested bytes. "Inner" is the type name that errors raised
          // inside use as their prefix, and "inner" is the holding field that follows it.
          r.read_message("inner", "Inner", [&](wire::Reader& n) {
            Inner in;
            while (n.next()) {
              switch (n.field()) {
                case 1:
                  in.x = n.read_uint32("x");
                  break;
                case 2:
                  in.t = n.read_string("t");
                  break;
                default:
                  n.skip();
              }
            }
            m.inner.push_back(in);
          });
          break;
        case 7:
          m.i = r.read_int64("i");
          break;
        case 8:
          r.read_repeated("flags", m.flags);
          break;
        case 10:
          m.j = r.read_int32("j");
          break;
        default:
          r.skip();
      }
    }
  });
  return m;
}

// Returns the ModelError text after checking that its kind is Decoding, or "no failure" when the
// input decodes. Other exception types pass through.
std::string failure_of(const Bytes& bytes) {
  try {
    read_msg(bytes);
  } catch (const ModelError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Decoding);
    return e.message();
  }
  return "no failure";
}

// A writer-to-reader round trip. The sign of -0.0 inside a packed list survives, and the explicit
// empty nested message becomes a second Inner with default values.
TEST(WireReader, ReadsWhatTheWriterWrote) {
  const std::vector<std::uint32_t> list = {0, 1, 300, 0xFFFFFFFF};
  const std::vector<double> ds = {-0.0, 2.5};
  const std::vector<bool> flags = {true, false};
  const Bytes bytes = wire::encode_message([&](Writer& w) {
    w.uint32(1, 7);
    w.string(2, "h\xC3\xA9");
    w.packed_uint32(3, list);
    w.float64(4, -1.25);
    w.packed_double(5, ds);
    w.message(6, Presence::Explicit, [](Writer& n) {
      n.uint32(1, 9);
      n.string(2, "t");
    });
    w.message(6, Presence::Explicit, [](Writer&) {});
    w.int64(7, -5);
    w.packed_bool(8, flags);
    w.int32(10, -3);
  });
  const Msg m = read_msg(bytes);
  EXPECT_EQ(m.a, 7U);
  EXPECT_EQ(m.s, "h\xC3\xA9");
  EXPECT_EQ(m.list, list);
  EXPECT_EQ(m.d, -1.25);
  ASSERT_EQ(m.ds.size(), 2U);
  EXPECT_TRUE(std::signbit(m.ds[0]));
  EXPECT_EQ(m.ds[1], 2.5);
  ASSERT_EQ(m.inner.size(), 2U);
  EXPECT_EQ(m.inner[0].x, 9U);
  EXPECT_EQ(m.inner[0].t, "t");
  EXPECT_EQ(m.inner[1].x, 0U);
  EXPECT_EQ(m.i, -5);
  EXPECT_EQ(m.flags, flags);
  EXPECT_EQ(m.j, -3);
}

// The value 81 80 80 80 10 is 1 + (0x10 << 28) = 2^32 + 1, and only its low 32 bits are kept.
TEST(WireReader, FieldSemantics) {
  // The last occurrence of a singular field wins.
  EXPECT_EQ(read_msg(hex("08 01 08 02")).a, 2U);
  EXPECT_EQ(read_msg(hex("12 01 61 12 01 62")).s, "b");
  // An unsigned 32-bit field keeps the low 32 bits: 2^32 + 1 reads as 1.
  EXPECT_EQ(read_msg(hex("08 81 80 80 80 10")).a, 1U);
  // int32 takes the low 32 bits as two's complement.
  EXPECT_EQ(read_msg(hex("50 ff ff ff ff 0f")).j, -1);
  // Any non-zero varint is a true bool.
  EXPECT_EQ(read_msg(hex("40 02 40 00")).flags, (std::vector<bool>{true, false}));
  // Packed and single values of a repeated field accumulate in order.
  EXPECT_EQ(read_msg(hex("1a 02 01 02 18 03 1a 01 04")).list, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(read_msg(hex("29 00 00 00 00 00 00 f0 3f 2a 08 00 00 00 00 00 00 00 40")).ds,
            (std::vector<double>{1.0, 2.0}));
  // An empty packed list adds nothing.
  EXPECT_TRUE(read_msg(hex("1a 00")).list.empty());
  // Unknown fields of every wire type are skipped, groups with nested groups too.
  const Msg m =
      read_msg(hex("48 96 01 49 01 02 03 04 05 06 07 08 4d 01 02 03 04 4a 02 aa bb"
                   "4b 58 01 5b 5c 52 01 61 4c 08 05"));
  EXPECT_EQ(m.a, 5U);
}

// The failure text shows where an error arose. Key errors have no field context, value errors name
// Message.field, and nested errors put the inner field before the outer one. Key 88 80 80 80 10 is
// 8 + 2^32 = 4294967304, which is past 32 bits. A packed double list of length 4 is reported as a
// delimited length overrun, while a length-4 list that hits the input end is reported as
// underflow.
TEST(WireReader, MalformedInputTexts) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string text;  // after the fixed prefix
  };
  const std::vector<Case> cases = {
      // Keys: no field context.
      {"key varint cut off", hex("80"), "invalid varint"},
      {"key varint of eleven bytes", hex("ff ff ff ff ff ff ff ff ff ff 01"), "invalid varint"},
      {"key above 32 bits", hex("88 80 80 80 10"), "invalid key value: 4294967304"},
      {"wire type 6", hex("0e"), "invalid wire type value: 6"},
      {"wire type 7", hex("0f"), "invalid wire type value: 7"},
      {"field number 0", hex("00"), "invalid tag value: 0"},
      {"field number 0 length-delimited", hex("02 00"), "invalid tag value: 0"},
      // Values of known fields: message and field named.
      {"varint cut off", hex("08"), "Msg.a: invalid varint"},
      {"varint cut off inside", hex("08 80 80"), "Msg.a: invalid varint"},
      {"ten-byte varint over 64 bits", hex("08 ff ff ff ff ff ff ff ff ff 02"), "Msg.a: invalid varint"},
      {"varint of eleven bytes", hex("08 80 80 80 80 80 80 80 80 80 80 00"), "Msg.a: invalid varint"},
      {"varint field as fixed32", hex("0d 00 00 00 00"),
       "Msg.a: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"varint field as bytes", hex("0a 00"), "Msg.a: invalid wire type: LengthDelimited (expected Varint)"},
      {"text as varint", hex("10 01"), "Msg.s: invalid wire type: Varint (expected LengthDelimited)"},
      {"text as start group", hex("13 14"),
       "Msg.s: invalid wire type: StartGroup (expected LengthDelimited)"},
      {"text past the input", hex("12 05 61"), "Msg.s: buffer underflow"},
      {"text length cut off", hex("12 80"), "Msg.s: invalid varint"},
      {"text not UTF-8", hex("12 01 ff"), "Msg.s: invalid string value: data is not UTF-8 encoded"},
      {"text overlong", hex("12 02 c0 80"), "Msg.s: invalid string value: data is not UTF-8 encoded"},
      {"text surrogate", hex("12 03 ed a0 80"), "Msg.s: invalid string value: data is not UTF-8 encoded"},
      {"text cut inside a character", hex("12 02 e2 82"),
       "Msg.s: invalid string value: data is not UTF-8 encoded"},
      {"double as varint", hex("20 01"), "Msg.d: invalid wire type: Varint (expected SixtyFourBit)"},
      {"double cut off", hex("21 00 00 00"), "Msg.d: buffer underflow"},
      {"packed list past the input", hex("1a 05 01"), "Msg.list: buffer underflow"},
      {"packed list of a huge length", hex("1a ff ff ff ff ff ff ff ff 3f"), "Msg.list: buffer underflow"},
      {"packed varint runs past the list", hex("1a 01 80 01"), "Msg.list: delimited length exceeded"},
      {"packed varint runs past the input", hex("1a 01 80"), "Msg.list: invalid varint"},
      {"repeated varint as fixed32", hex("1d 00 00 00 00"),
       "Msg.list: invalid wire type: ThirtyTwoBit (expected Varint)"},
      {"repeated double as varint", hex("28 01"),
       "Msg.ds: invalid wire type: Varint (expected SixtyFourBit)"},
      {"packed doubles not a multiple of 8", hex("2a 04 00 00 00 00 08 01 08 01"),
       "Msg.ds: delimited length exceeded"},
      {"packed doubles cut at the input end", hex("2a 04 00 00 00 00"), "Msg.ds: buffer underflow"},
      {"repeated bool as fixed64", hex("41 00 00 00 00 00 00 00 00"),
       "Msg.flags: invalid wire type: SixtyFourBit (expected Varint)"},
      // Nested messages: inner field first, then the field that holds it.
      {"nested varint cut off", hex("32 01 08"), "Inner.x: Msg.inner: invalid varint"},
      {"nested text not UTF-8", hex("32 03 12 01 ff"),
       "Inner.t: Msg.inner: invalid string value: data is not UTF-8 encoded"},
      {"nested wrong wire type", hex("32 02 09 00"),
       "Inner.x: Msg.inner: invalid wire type: SixtyFourBit (expected Varint)"},
      {"nested value runs past the message", hex("32 01 08 01"), "Msg.inner: delimited length exceeded"},
      {"nested key error", hex("32 01 00"), "Msg.inner: invalid tag value: 0"},
      {"nested message past the input", hex("32 05 08 01"), "Msg.inner: buffer underflow"},
      {"nested message as varint", hex("30 01"),
       "Msg.inner: invalid wire type: Varint (expected LengthDelimited)"},
      {"nested unknown field cut off", hex("32 02 4a 05"), "Msg.inner: buffer underflow"},
      // Skipping unknown fields: no context of their own.
      {"unknown varint cut off", hex("48 80"), "invalid varint"},
      {"unknown fixed64 cut off", hex("49 00 00"), "buffer underflow"},
      {"unknown fixed32 cut off", hex("4d 00"), "buffer underflow"},
      {"unknown bytes past the input", hex("4a 05 00"), "buffer underflow"},
      {"unknown bytes length cut off", hex("4a"), "invalid varint"},
      {"end group without start", hex("4c"), "unexpected end group tag"},
      {"end group of another field", hex("4b 54"), "unexpected end group tag"},
      {"group never ends", hex("4b"), "invalid varint"},
      {"group with a bad field inside", hex("4b 0e"), "invalid wire type value: 6"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(c.bytes), kDecodePrefix + c.text) << c.what;
}

// 100 nested groups decode, and 101 fail. A field inside the hundredth group also fails, because
// reading it counts as one more level. Inside field 6 the nested message already takes one level,
// so 99 groups (length c6 01 = 198 bytes) pass and 100 (c8 01 = 200) fail.
TEST(WireReader, GroupNestingIsLimitedTo100) {
  const Bytes open = hex("4b");
  const Bytes close = hex("4c");
  EXPECT_EQ(read_msg(concat({repeat(open, 100), repeat(close, 100), hex("08 01")})).a, 1U);
  EXPECT_EQ(failure_of(concat({repeat(open, 101), repeat(close, 101)})),
            kDecodePrefix + "recursion limit reached");
  // A field inside the hundredth group is one level too deep.
  EXPECT_EQ(failure_of(concat({repeat(open, 100), hex("08 01"), repeat(close, 100)})),
            kDecodePrefix + "recursion limit reached");
  // Inside a nested message one level is already taken.
  const Bytes groups_99 = concat({repeat(open, 99), repeat(close, 99)});
  const Bytes groups_100 = concat({repeat(open, 100), repeat(close, 100)});
  EXPECT_EQ(read_msg(concat({hex("32 c6 01"), groups_99})).inner.size(), 1U);
  EXPECT_EQ(failure_of(concat({hex("32 c8 01"), groups_100})),
            kDecodePrefix + "Msg.inner: recursion limit reached");
}

// A chain of nested messages: Node { 1 child: Node }.
int chain_depth(wire::Reader& r) {
  int depth = 0;
  while (r.next()) {
    if (r.field() == 1) {
      r.read_message("child", "Node", [&](wire::Reader& n) { depth = 1 + chain_depth(n); });
    } else {
      r.skip();
    }
  }
  return depth;
}

// Builds depth nested explicit field-1 messages, each holding only the next, so the innermost one
// is empty.
Bytes chain(int depth) {
  std::function<void(Writer&, int)> body = [&](Writer& w, int left) {
    if (left == 0) return;
    w.message(1, Presence::Explicit, [&](Writer& n) { body(n, left - 1); });
  };
  return wire::encode_message([&](Writer& w) { body(w, depth); });
}

// Each level that fails adds one "Node.child: " to the text, so 101 levels give 101 copies before
// the reason.
TEST(WireReader, MessageNestingIsLimitedTo100) {
  int depth = 0;
  wire::decode_message(chain(100), "Node", [&](wire::Reader& r) { depth = chain_depth(r); });
  EXPECT_EQ(depth, 100);
  try {
    wire::decode_message(chain(101), "Node", [&](wire::Reader& r) { chain_depth(r); });
    FAIL() << "no failure";
  } catch (const ModelError& e) {
    std::string expected = kDecodePrefix;
    for (int i = 0; i < 101; ++i) expected += "Node.child: ";
    EXPECT_EQ(e.message(), expected + "recursion limit reached");
  }
}

// read_bytes returns a view into the input rather than a copy. Its data pointer is the input start
// plus the 1-byte key and the 1-byte length.
TEST(WireReader, ViewsPointIntoTheInput) {
  const Bytes bytes = hex("0a 02 aa bb");
  ByteView view;
  wire::decode_message(bytes, "M", [&](wire::Reader& r) {
    while (r.next()) view = r.read_bytes("b");
  });
  ASSERT_EQ(view.size(), 2U);
  EXPECT_EQ(view.data(), bytes.data() + 2);
}

// The valid cases sit at the lowest and highest code point of each sequence length. The invalid
// ones are a lone continuation, overlong forms (c1, e0 9f, f0 8f), a surrogate (ed a0), values
// above U+10FFFF (f4 90, f5), a cut-off lead byte, and a bad pair after eight ASCII bytes.
TEST(Utf8Check, AcceptsExactlyWellFormedText) {
  struct Case {
    Bytes bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {hex(""), true},
      {hex("61 62 63 64 65 66 67 68 69 6a"), true},
      {hex("c2 80"), true},
      {hex("df bf"), true},
      {hex("e0 a0 80"), true},
      {hex("ed 9f bf"), true},
      {hex("ef bf bf"), true},
      {hex("f0 90 80 80"), true},
      {hex("f4 8f bf bf"), true},
      {hex("80"), false},
      {hex("c1 bf"), false},
      {hex("e0 9f bf"), false},
      {hex("ed a0 80"), false},
      {hex("f0 8f bf bf"), false},
      {hex("f4 90 80 80"), false},
      {hex("f5 80 80 80"), false},
      {hex("c2"), false},
      {hex("61 61 61 61 61 61 61 61 c2 41"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wire::is_valid_utf8(c.bytes), c.valid) << to_hex(c.bytes);
    // ASCII is the valid text without a byte of 0x80 or more.
    const bool ascii = std::all_of(c.bytes.begin(), c.bytes.end(), [](std::uint8_t b) { return b < 0x80; });
    EXPECT_EQ(wire::is_ascii(c.bytes.data(), c.bytes.size()), ascii) << to_hex(c.bytes);
  }
  // One byte of 0x80 is placed at every position of texts up to 40 bytes long, so is_ascii is
  // checked wherever it falls within any block the scan may use.
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t high = 0; high <= size; ++high) {  // one byte of 0x80 or more at each place, or none
      Bytes text(size, 0x61);
      if (high < size) text[high] = 0x80;
      EXPECT_EQ(wire::is_ascii(text.data(), text.size()), high == size) << size << " " << high;
    }
  }
}

// A run of text fields read at once gives what reading them one field at a
// time gives: the same texts, the same failure, the same place to go on
// from; at the top level and inside a nested message whose end the last
// text may cross.
TEST(WireReader, StringRunsReadAsOneFieldAtATime) {
  std::mt19937 rng(7);
  const auto pick = [&](std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng);
  };
  // The reference reads consecutive text fields with the same number one by one, and it skips and
  // stops at the first field with a different number.
  const auto one_at_a_time = [](wire::Reader& r, std::vector<std::string>& out) {
    const std::uint32_t field = r.field();
    out.push_back(std::string(r.read_string_view("t")));
    while (r.next()) {
      if (r.field() != field) {
        r.skip();
        return;
      }
      out.push_back(std::string(r.read_string_view("t")));
    }
  };
  const auto put_varint = [](Bytes& out, std::uint64_t v) {
    for (; v >= 0x80; v >>= 7) out.push_back(static_cast<std::uint8_t>(v | 0x80));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  // As a codec's loop over the fields meets the run (it may stop early, at a
  // key written in a longer form, and meet the rest under the same field).
  const auto as_run = [](wire::Reader& r, std::vector<std::string>& out) {
    const std::uint32_t field = r.field();
    const auto keep = [&](std::string_view text) { out.push_back(std::string(text)); };
    r.read_string_run("t", keep);
    while (r.next()) {
      if (r.field() != field) {
        r.skip();
        return;
      }
      r.read_string_run("t", keep);
    }
  };
  for (int i = 0; i < 3000; ++i) {
    Bytes run;
    // Field 20's key, (20 << 3) | 2 = 162, takes two varint bytes. About one run in ten uses it so
    // the slower key path is exercised too.
    const std::uint32_t field = pick(0, 9) == 0 ? 20 : 3;  // keys of two bytes take no inline path
    const std::size_t count = pick(1, 6);
    for (std::size_t k = 0; k < count; ++k) {
      Bytes text(pick(0, 140), static_cast<std::uint8_t>('a' + k));
      // About one text in six gets a single 0xC3 or 0xFF byte. A letter or the text's end follows
      // it, so the text is invalid UTF-8 and both readers must fail the same way.
      if (!text.empty() && pick(0, 5) == 0) text[pick(0, text.size() - 1)] = pick(0, 1) ? 0xC3 : 0xFF;
      put_varint(run, (field << 3) | 2);
      put_varint(run, text.size());
      run.insert(run.end(), text.begin(), text.end());
    }
    run.insert(run.end(), {0x20, 0x01});  // field 4, a varint, ends the run
    // One input in four is cut to a random length of at least 1 byte, which can end inside a key,
    // a length or a text.
    if (pick(0, 3) == 0) run.resize(pick(1, run.size()));  // cut short
    const bool nested = pick(0, 1) == 1;
    Bytes outer;
    if (nested) {
      // The nested message may end inside the last text (the input goes on).
      const std::size_t length = pick(1, run.size());
      outer.push_back(0x0A);
      put_varint(outer, length);
    }
    outer.insert(outer.end(), run.begin(), run.end());
    // Decodes outer with the given body, either at the top level or inside nested field 1. It
    // returns the texts collected plus the failure text, or an empty string when decoding
    // succeeds.
    const auto read = [&](auto&& body) {
      std::vector<std::string> texts;
      std::string failure;
      try {
        wire::decode_message(outer, "M", [&](wire::Reader& r) {
          const auto inside = [&](wire::Reader& in) {
            if (in.next()) body(in, texts);
          };
          if (!nested) {
            inside(r);
          } else if (r.next()) {
            r.read_message("n", "N", inside);
          }
        });
      } catch (const ModelError& e) {
        failure = e.message();
      }
      return std::make_pair(texts, failure);
    };
    const auto want = read(one_at_a_time);
    const auto got = read(as_run);
    EXPECT_EQ(got.first, want.first) << to_hex(outer);
    EXPECT_EQ(got.second, want.second) << to_hex(outer);
    // Stops at the first mismatch so that one fault does not print thousands of failures.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace qvm
