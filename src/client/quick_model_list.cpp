/*
 * Reads a model list straight from the text into the records in one forward pass. One scanner goes
 * by reference through the nested reads of list, array and entry, so each continues where the last
 * stopped. A false from any of them travels up unchanged and becomes nullopt.
 */
#include "client/quick_model_list.h"

#include <cstdint>
#include <string>
#include <vector>

#include "client/quick_scanner.h"

namespace tolvex::client {
namespace {

bool ReadEntry(quick::Scanner& s, ModelEntry* e) {
  return quick::ReadObject(
      s, {"id", "object", "created", "owned_by", "permission"}, [&](std::size_t field) {
        switch (field) {
          case 0:
            return quick::ReadStringOrNull(s, &e->ID);
          case 1:
            return quick::ReadStringOrNull(s, &e->Object);
          case 2:
            return quick::ReadIntegerOrNull(s, &e->Created);
          case 3:
            return quick::ReadStringOrNull(s, &e->OwnedBy);
          default:
            return s.TakeNull();  // a permission list is left to the full decoder
        }
      });
}

bool ReadEntries(quick::Scanner& s, std::size_t body_size,
                 std::optional<std::vector<ModelEntry>>* out) {
  if (s.TakeNull()) return true;
  if (!s.Take('[')) return false;
  // Made before the empty check, so [] yields a present, empty list while null leaves it absent.
  out->emplace();
  if (s.Next(']')) return true;
  (*out)->reserve(body_size / kEntryBytesHint);
  do {
    if (s.PeekNull()) return false;  // a null entry: left to the full decoder
    if (!ReadEntry(s, &(*out)->emplace_back())) return false;
  } while (s.Next(','));
  return s.Take(']');
}

}  // namespace

std::optional<ModelListResponse> ReadModelListQuickly(std::string_view body) {
  ModelListResponse r;
  quick::Scanner s(body);
  const bool read = quick::ReadObject(s, {"object", "data"}, [&](std::size_t field) {
    if (field == 0) return quick::ReadStringOrNull(s, &r.Object);
    return ReadEntries(s, body.size(), &r.Data);
  });
  // A failure can come after entries were stored, so the half-filled r is dropped whole.
  if (!read) return std::nullopt;
  return r;
}

}  // namespace tolvex::client
