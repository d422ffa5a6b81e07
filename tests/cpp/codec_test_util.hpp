// Helpers shared by the object codec tests: a hand-written message builder
// (independent of the writer under test) and decoding-failure checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/environment.hpp"
#include "core/var_ref.hpp"
#include "error/internal_fault.hpp"
#include "error/model_error.hpp"
#include "serializer/wire/bytes.hpp"
#include "wire_test_util.hpp"

namespace qvm::testing {

inline void put_varint(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Fields appended in the order of the calls.
struct Msg {
  Bytes b;

  Msg& key(std::uint32_t field, int wire_type) {
    put_varint(b, (static_cast<std::uint64_t>(field) << 3) | static_cast<std::uint64_t>(wire_type));
    return *this;
  }
  Msg& varint(std::uint32_t field, std::uint64_t v) {
    key(field, 0);
    put_varint(b, v);
    return *this;
  }
  Msg& f64(std::uint32_t field, double v) {
    key(field, 1);
    std::uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    b.insert(b.end(), raw, raw + 8);
    return *this;
  }
  Msg& bytes(std::uint32_t field, const Bytes& body) {
    key(field, 2);
    put_varint(b, body.size());
    b.insert(b.end(), body.begin(), body.end());
    return *this;
  }
  Msg& str(std::uint32_t field, const std::string& s) { return bytes(field, Bytes(s.begin(), s.end())); }
  Msg& msg(std::uint32_t field, const Msg& m) { return bytes(field, m.b); }
  Msg& packed(std::uint32_t field, std::initializer_list<std::uint64_t> values) {
    Bytes body;
    for (std::uint64_t v : values) put_varint(body, v);
    return bytes(field, body);
  }
  Msg& packed_f64(std::uint32_t field, std::initializer_list<double> values) {
    Bytes body;
    for (double v : values) {
      std::uint8_t raw[8];
      std::memcpy(raw, &v, 8);
      body.insert(body.end(), raw, raw + 8);
    }
    return bytes(field, body);
  }
};

// Runs f and expects ModelError::Decoding whose message ends with `suffix`
// (after "decoding failed: ").
inline void expect_decoding(const std::function<void()>& f, const std::string& detail) {
  try {
    f();
    ADD_FAILURE() << "expected a decoding failure: " << detail;
  } catch (const ModelError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Decoding) << e.message();
    EXPECT_EQ(e.message(), "decoding failed: " + detail);
  } catch (const InternalFault& e) {
    ADD_FAILURE() << "internal fault instead of a decoding failure: " << e.what();
  }
}

// prefix followed by the number ("x" 3 -> "x3").
inline std::string named(const char* prefix, std::uint64_t number) {
  std::string out(prefix);
  out += std::to_string(number);
  return out;
}

inline const std::string kProto = "failed to decode Protobuf message: ";

// An environment of n Binary variables x0 .. x(n-1).
inline ArcEnv binaries(int n) {
  ArcEnv env;
  for (int i = 0; i < n; ++i) env.add_variable(named("x", i), Vtype::Binary, LazyBounds::absent());
  return env;
}

}  // namespace qvm::testing
