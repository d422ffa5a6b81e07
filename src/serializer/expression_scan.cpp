/*
 * Reads a run of SerExpression messages from a stream, one scan call each, into flat lists that
 * all records share. Each Record keeps where its slice of every list begins; the slice ends where
 * the next record begins, or at the list's current end for the last record. A message that fails
 * leaves an empty slice and a stored ModelError that parts rethrows, and the stream is moved past
 * it so the next scan starts on the next message. parts turns a slice into ExpressionParts for
 * build_expression, and its spans point into the lists.
 */
#include "serializer/expression_scan.hpp"

#include <algorithm>

#include "serializer/wire/decode_failure.hpp"
#include "serializer/wire/list_growth.hpp"
#include "serializer/wire/stream_reader.hpp"

namespace qvm {

void ScannedExpressions::scan(wire::ByteStream& in, std::uint64_t length) {
  // The end is taken before reading so that a failure partway through can still skip the rest of
  // this message.
  const std::uint64_t end = in.offset() + length;
  Record record;
  record.begin = ends();
  dense_.clear();
  try {
    read_fields(in, length, record);
    // append_terms adds this record's linear terms to linear_. The entry is keyed by
    // records_.size(), this record's index, so past_ids_ ascends by record.
    if (const std::optional<std::uint64_t> past = dense_.append_terms(linear_)) {
      wire::append(past_ids_, PastIds{records_.size(), *past});
    }
  } catch (const wire::DecodeFailure& failure) {
    // The values read before the failure are cut off, so this record's slice is empty and the next
    // record's begin stays right.
    truncate(record.begin);
    const std::array<std::size_t, kLists> begin = record.begin;
    record = Record{};
    record.begin = begin;
    record.failure = failures_.size();
    wire::append(failures_, failure.to_model_error());
    in.skip(end - in.offset());
  }
  wire::append(records_, record);
}

void ScannedExpressions::read_fields(wire::ByteStream& in, std::uint64_t length, Record& record) {
  // Only layout-0 fields are read here. Values are appended as they arrive, so a list field that
  // appears twice adds to the same slice.
  wire::StreamReader r(in, "SerExpression", length);
  const auto to = [](std::vector<std::uint32_t>& list) {
    return [&list](std::uint64_t value) { wire::append(list, static_cast<std::uint32_t>(value)); };
  };
  const auto to_doubles = [](std::vector<double>& list) {
    return [&list](double value) { wire::append(list, value); };
  };
  while (r.next()) {
    switch (r.field()) {
      case 1:
        (void)r.read_uint32("num_variables");
        break;
      case 2:
        dense_.read_active(r);
        break;
      case 3:
        record.offset = r.read_double("offset");
        break;
      case 4:
        dense_.read_linear(r, "linear");
        break;
      case 5:
        record.quad_size = r.read_uint32("quad_size");
        break;
      case 6:
        r.read_varints("quad_neighborhood_indices", to(quad_rows_));
        break;
      case 7:
        r.read_varints("quad_neighborhoods", to(quad_neighbors_));
        break;
      case 8:
        r.read_doubles("quad_neighborhoods_values", to_doubles(quad_values_));
        break;
      case 9:
        r.read_varints("quad_neighborhoods_len", to(quad_lens_));
        break;
      case 10:
        record.ho_size = r.read_uint32("ho_size");
        break;
      case 11:
        r.read_doubles("ho_values", to_doubles(ho_values_));
        break;
      case 12:
        r.read_varints("ho_indices", to(ho_indices_));
        break;
      case 13:
        r.read_varints("ho_lens", to(ho_lens_));
        break;
      default:  // layout 1's fields 14 and 19 among them
        r.skip();
    }
  }
}

// The order must match the List indices used by truncate and parts.
std::array<std::size_t, ScannedExpressions::kLists> ScannedExpressions::ends() const {
  return {linear_.size(),      quad_rows_.size(), quad_neighbors_.size(), quad_values_.size(),
          quad_lens_.size(),   ho_values_.size(), ho_indices_.size(),     ho_lens_.size()};
}

std::array<std::size_t, ScannedExpressions::kLists> ScannedExpressions::ends_of(std::size_t k) const {
  // This holds only because lists grow only for the last record scanned.
  return k + 1 < records_.size() ? records_[k + 1].begin : ends();
}

void ScannedExpressions::truncate(const std::array<std::size_t, kLists>& sizes) {
  linear_.resize(sizes[kLinear]);
  quad_rows_.resize(sizes[kQuadRows]);
  quad_neighbors_.resize(sizes[kQuadNeighbors]);
  quad_values_.resize(sizes[kQuadValues]);
  quad_lens_.resize(sizes[kQuadLens]);
  ho_values_.resize(sizes[kHoValues]);
  ho_indices_.resize(sizes[kHoIndices]);
  ho_lens_.resize(sizes[kHoLens]);
}

ExpressionParts ScannedExpressions::parts(std::size_t k) const {
  const Record& record = records_.at(k);
  // Every request for a failed record throws the same stored error.
  if (record.failure) throw failures_[*record.failure];
  const std::array<std::size_t, kLists>& begin = record.begin;
  const std::array<std::size_t, kLists> end = ends_of(k);
  const auto part = [&](const auto& list, List which) {
    return std::span(list).subspan(begin[which], end[which] - begin[which]);
  };
  ExpressionParts p;
  p.offset = record.offset;
  p.linear = part(linear_, kLinear);
  // The binary search relies on past_ids_ ascending by record.
  const auto past = std::lower_bound(past_ids_.begin(), past_ids_.end(), k,
                                     [](const PastIds& entry, std::size_t at) { return entry.record < at; });
  if (past != past_ids_.end() && past->record == k) p.linear_past_ids = past->position;
  p.quad_size = record.quad_size;
  p.quad_rows = part(quad_rows_, kQuadRows);
  p.quad_neighbors = part(quad_neighbors_, kQuadNeighbors);
  p.quad_values = part(quad_values_, kQuadValues);
  p.quad_lens = part(quad_lens_, kQuadLens);
  p.ho_size = record.ho_size;
  p.ho_values = part(ho_values_, kHoValues);
  p.ho_indices = part(ho_indices_, kHoIndices);
  p.ho_lens = part(ho_lens_, kHoLens);
  // The spans hold only until the next scan or clear, since growing or clearing the vectors can
  // move their storage.
  return p;
}

void ScannedExpressions::clear() {
  records_.clear();
  failures_.clear();
  past_ids_.clear();
  // All sizes are zero here, so every list is emptied.
  truncate({});
  dense_.clear();
}

}  // namespace qvm
