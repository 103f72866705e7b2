#pragma once
// A quick read of the gateway's model list, for the shape gateways send,
// without building a JSON tree for each entry.

#include <cstddef>
#include <optional>
#include <string_view>

#include "client/records.h"

namespace tolvex::client {

// Fewer bytes than a gateway's model entry takes in JSON, which names at least
// an ID, its object type, a creation time and an owner: a list's readers
// reserve one entry per this many bytes of body, which spares a long list its
// regrowth (room never used costs no memory pages).
inline constexpr std::size_t kEntryBytesHint = 64;

// Reads body when its first value is one object whose keys are among
// "object" and "data", "data" being null or an array of objects whose keys
// are among "id", "object", "created", "owned_by" and "permission" (this one
// only as null), every value of its field's type or null, each key once and
// in exact case. What follows that first value is not looked at, as with
// the full decoder. Whatever it reads, DecodeModelList reads alike;
// anything else gives nullopt, and the full decoder decides.
std::optional<ModelListResponse> ReadModelListQuickly(std::string_view body);

}  // namespace tolvex::client
