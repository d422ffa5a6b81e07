// PyModelMetadata: the free-form metadata of a model, a shared map from str
// keys to Python objects that the system stores but never interprets.
#pragma once

#include <map>
#include <string>

#include "python/binding/class.hpp"
#include "python/binding/ref.hpp"
#include "util/shared_handle.hpp"

namespace qvm::py {

// Keys in ascending order (the iteration order of a map is deterministic and
// independent of the order of insertion). The values are strong references;
// they are released, and formatted, only after the lock is let go, so no
// Python code runs under it.
using MetadataMap = std::map<std::string, Ref, std::less<>>;
using MetadataHandle = SharedHandle<MetadataMap>;

struct MetadataPayload {
  MetadataHandle map;
};

Class<MetadataPayload>& PyModelMetadata();

Ref create_metadata_object(MetadataHandle map);

}  // namespace qvm::py
