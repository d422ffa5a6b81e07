// The byte envelope of the artifacts of passes written in Python.
//
// Envelope ("PTA1"): magic, version 1, then four fields, each a 32-bit
// big-endian length and its bytes: the artifact class's module, its
// qualified name, the payload its serialize() returned, and a pass
// reference. Pass reference ("PTB1"): magic, version 1, then two fields:
// the pass class's module and its qualified name. Nothing follows the last
// field when writing; a reader ignores anything after it.
//
// Plain bytes only, so a reader checks a whole envelope before any Python
// code runs; the Python side (src/python/transform) imports the classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serializer/wire/bytes.hpp"

namespace qvm {

struct EnvelopeContent {
  std::string artifact_module;
  std::string artifact_qualname;
  Bytes payload;
  std::string pass_module;
  std::string pass_qualname;
};

// The pass reference bytes. A field longer than a 32-bit length can hold
// throws ModelError::Internal naming the field.
Bytes write_adapter_pass_reference(std::string_view pass_module, std::string_view pass_qualname);
// The envelope bytes (same failure).
Bytes write_adapter_envelope(std::string_view artifact_module, std::string_view artifact_qualname,
                             ByteView payload, std::string_view pass_module, std::string_view pass_qualname);

// Reads an envelope and its pass reference. Damaged bytes throw
// ModelError::Decoding: "invalid artifact header", "unsupported artifact
// version: {}", "truncated artifact field length", "truncated artifact field
// content", or the description of a UTF-8 failure in a name field.
EnvelopeContent read_adapter_envelope(ByteView data);

// One field at `position` (advanced past it).
Bytes read_envelope_field(ByteView data, std::size_t& position);
// One field that must be UTF-8 text.
std::string read_envelope_string(ByteView data, std::size_t& position);

}  // namespace qvm
