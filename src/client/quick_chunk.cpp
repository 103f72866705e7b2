/*
 * Reads one streamed chunk in a single pass and keeps only whether it has a choice and the first
 * choice's content. The other known fields are still read as their types, then dropped, so a value
 * that does not fit makes the quick read fail. The result is marked kRead only when the whole
 * payload was consumed.
 */
#include "client/quick_chunk.h"

#include <cstdint>
#include <string>

#include "client/quick_scanner.h"

namespace tolvex::client {
namespace {

using quick::ReadIntegerOrNull;
using quick::ReadObject;
using quick::ReadStringOrNull;
using quick::Scanner;

// One element of "choices"; the delta's content goes to *content.
bool ReadChoice(Scanner& s, std::string* content) {
  std::string scratch;
  std::int64_t number = 0;
  return ReadObject(s, {"index", "delta", "finish_reason"}, [&](std::size_t field) {
    switch (field) {
      case 0:
        return ReadIntegerOrNull(s, &number);
      case 1:
        // A null delta still makes a choice, with the content left empty as ReadChoices cleared
        // it.
        if (s.TakeNull()) return true;
        return ReadObject(s, {"role", "content"}, [&](std::size_t f) {
          return ReadStringOrNull(s, f == 1 ? content : &scratch);
        });
      default:
        return ReadStringOrNull(s, &scratch);
    }
  });
}

bool ReadChoices(Scanner& s, QuickChunk* out) {
  if (s.TakeNull()) {
    out->has_choice = false;
    out->content.clear();
    return true;
  }
  if (!s.Take('[')) return false;
  out->has_choice = false;
  out->content.clear();
  if (s.Next(']')) return true;
  std::string later;  // the content of choices after the first, read and dropped
  do {
    if (s.PeekNull()) return false;  // a null element: left to the full decoder
    later.clear();
    // has_choice is still false for the first element only, so contents "a" and "b" leave "a" in
    // out.
    if (!ReadChoice(s, out->has_choice ? &later : &out->content)) return false;
    out->has_choice = true;
  } while (s.Next(','));
  return s.Take(']');
}

}  // namespace

QuickChunk ReadChunkQuickly(std::string_view payload) {
  QuickChunk out;
  Scanner s(payload);
  std::string scratch;
  std::int64_t number = 0;
  const bool read =
      ReadObject(s, {"id", "object", "created", "model", "choices"}, [&](std::size_t field) {
        switch (field) {
          case 2:
            return ReadIntegerOrNull(s, &number);
          case 4:
            return ReadChoices(s, &out);
          default:
            return ReadStringOrNull(s, &scratch);
        }
      });
  s.SkipSpace();
  // A fresh QuickChunk is returned so that content gathered before the failure does not get out.
  // Anything but white space after the object fails too.
  if (!read || !s.AtEnd()) return QuickChunk{};
  out.verdict = QuickChunk::Verdict::kRead;
  return out;
}

}  // namespace tolvex::client
