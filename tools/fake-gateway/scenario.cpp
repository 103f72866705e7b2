/*
 * Reads a scenario file into behaviours and decides which fault a model shows. LoadScenario parses
 * the JSON and passes it to ReadTopLevel, which hands each behaviour object to ReadBehaviour and
 * its table of field readers. Once the defaults are final, Finish folds them into the per-model
 * entries, so For can return one behaviour without merging. The readers report a failure by
 * returning false with *err set, and their callers put the location in front of the message.
 */
#include "scenario.h"

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "catalogue.h"
#include "text_util.h"

namespace fake {
namespace {

using nlohmann::json;

// Reads one member's value; returns false and fills *err on a wrong type.
using FieldReader = std::function<bool(const json&, Behaviour*, std::string*)>;

// The JSON library treats 1.0 and 1e3 as floating point, so they are refused, not converted.
bool ReadInt(const json& v, const char* key, long long* out, std::string* err) {
  if (!v.is_number_integer()) {
    *err = std::string("\"") + key + "\" must be an integer";
    return false;
  }
  *out = v.get<long long>();
  return true;
}

// A text given plainly, or (with `base64`) as base64 for bytes that JSON
// strings cannot carry.
bool ReadText(const json& v, const std::string& key, bool base64, std::string* out,
              std::string* err) {
  if (!v.is_string()) {
    *err = "\"" + key + "\" must be a string";
    return false;
  }
  if (!base64) {
    *out = v.get<std::string>();
    return true;
  }
  if (!Base64Decode(v.get<std::string>(), out)) {
    *err = "\"" + key + "\" is not valid base64";
    return false;
  }
  return true;
}

// A list of texts; a single string counts as a list of one.
bool ReadTexts(const json& v, const std::string& key, bool base64, std::vector<std::string>* out,
               std::string* err) {
  // Clearing first makes the list replace what *out held. For "models" this discards the IDs that
  // were set before the file was loaded.
  out->clear();
  if (v.is_string()) {
    out->emplace_back();
    return ReadText(v, key, base64, &out->back(), err);
  }
  if (!v.is_array()) {
    *err = "\"" + key + "\" must be a string or an array of strings";
    return false;
  }
  // Each slot is added first and filled in place, so a bad item leaves *out partly filled.
  for (const json& item : v) {
    out->emplace_back();
    if (!ReadText(item, key, base64, &out->back(), err)) return false;
  }
  return true;
}

// Makes a reader bound to one field through a pointer to member, so one body serves fields of
// different integer types. The key is kept as a bare pointer and must outlive the reader, as
// string literals do.
template <typename T>
FieldReader IntField(std::optional<T> Behaviour::*member, const char* key) {
  return [member, key](const json& v, Behaviour* b, std::string* err) {
    long long n;
    if (!ReadInt(v, key, &n, err)) return false;
    b->*member = static_cast<T>(n);
    return true;
  };
}

// The key is taken by value because the "_base64" names are temporary strings, and the reader
// needs its own copy. The field is set only after the text was read, so a failure leaves it
// unchanged.
FieldReader TextField(std::optional<std::string> Behaviour::*member, std::string key, bool b64) {
  return [member, key, b64](const json& v, Behaviour* b, std::string* err) {
    std::string s;
    if (!ReadText(v, key, b64, &s, err)) return false;
    b->*member = std::move(s);
    return true;
  };
}

FieldReader TextsField(std::optional<std::vector<std::string>> Behaviour::*member, std::string key,
                       bool b64) {
  return [member, key, b64](const json& v, Behaviour* b, std::string* err) {
    std::vector<std::string> list;
    if (!ReadTexts(v, key, b64, &list, err)) return false;
    b->*member = std::move(list);
    return true;
  };
}

// Maps each JSON key to the reader that stores it. The table is a function-local static, built
// once on first use even with several threads. ReadBehaviour refuses a key that is absent here, so
// a new field needs an entry here and a line in Merge.
const std::map<std::string, FieldReader>& BehaviourFields() {
  static const std::map<std::string, FieldReader> fields = [] {
    std::map<std::string, FieldReader> f;
    f["delay_ms"] = IntField(&Behaviour::delay_ms, "delay_ms");
    f["status"] = IntField(&Behaviour::status, "status");
    f["body_repeat"] = IntField(&Behaviour::body_repeat, "body_repeat");
    f["content_repeat"] = IntField(&Behaviour::content_repeat, "content_repeat");
    f["chunk_count"] = IntField(&Behaviour::chunk_count, "chunk_count");
    f["chunk_delay_ms"] = IntField(&Behaviour::chunk_delay_ms, "chunk_delay_ms");
    f["close_after_bytes"] = IntField(&Behaviour::close_after_bytes, "close_after_bytes");
    f["stall_after_headers_ms"] =
        IntField(&Behaviour::stall_after_headers_ms, "stall_after_headers_ms");
    f["no_newline_stream_ms"] = IntField(&Behaviour::no_newline_stream_ms, "no_newline_stream_ms");
    f["prompt_tokens"] = IntField(&Behaviour::prompt_tokens, "prompt_tokens");
    f["completion_tokens"] = IntField(&Behaviour::completion_tokens, "completion_tokens");
    f["seed"] = IntField(&Behaviour::seed, "seed");
    f["slow_ms"] = IntField(&Behaviour::slow_ms, "slow_ms");
    // Each of these gets two keys that write the same field. The JSON library visits object
    // members in sorted key order, so if both are given, "body_base64" comes after "body" and
    // wins.
    for (const char* key : {"body", "content_type", "raw_body", "content"}) {
      std::optional<std::string> Behaviour::*m =
          std::string(key) == "body"           ? &Behaviour::body
          : std::string(key) == "content_type" ? &Behaviour::content_type
          : std::string(key) == "raw_body"     ? &Behaviour::raw_body
                                               : &Behaviour::content;
      f[key] = TextField(m, key, false);
      f[std::string(key) + "_base64"] = TextField(m, std::string(key) + "_base64", true);
    }
    f["raw_stream"] = TextsField(&Behaviour::raw_stream, "raw_stream", false);
    f["raw_stream_base64"] = TextsField(&Behaviour::raw_stream, "raw_stream_base64", true);
    f["chunks"] = TextsField(&Behaviour::chunks, "chunks", false);
    f["chunks_base64"] = TextsField(&Behaviour::chunks, "chunks_base64", true);
    f["reasoning_chunks"] = TextsField(&Behaviour::reasoning_chunks, "reasoning_chunks", false);
    for (const char* key : {"stream_usage", "refuse_stream_options"}) {
      std::optional<bool> Behaviour::*m = std::string(key) == "stream_usage"
                                              ? &Behaviour::stream_usage
                                              : &Behaviour::refuse_stream_options;
      // Both captures are copies because the loop variables are gone by the time the reader runs.
      // The copied key still points at a string literal.
      f[key] = [m, key](const json& v, Behaviour* b, std::string* err) {
        if (!v.is_boolean()) {
          *err = "\"" + std::string(key) + "\" must be true or false";
          return false;
        }
        b->*m = v.get<bool>();
        return true;
      };
    }
    f["reset_before_headers"] = [](const json& v, Behaviour* b, std::string* err) {
      if (!v.is_boolean()) {
        *err = "\"reset_before_headers\" must be true or false";
        return false;
      }
      b->reset_before_headers = v.get<bool>();
      return true;
    };
    f["random_failure_ratio"] = [](const json& v, Behaviour* b, std::string* err) {
      // The type test must come first, since get<double>() throws on a string. Both 0 and 1 are
      // accepted.
      if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 1) {
        *err = "\"random_failure_ratio\" must be a number from 0 to 1";
        return false;
      }
      b->random_failure_ratio = v.get<double>();
      return true;
    };
    return f;
  }();
  return fields;
}

// Applies the members of one behaviour object to *b and leaves fields without a key untouched.
// Messages grow on the way out: "status" given as text for model m yields "per_model"."m":
// "status" must be an integer, and LoadScenario then adds the file path.
bool ReadBehaviour(const json& v, const std::string& where, Behaviour* b, std::string* err) {
  if (!v.is_object()) {
    *err = where + " must be an object";
    return false;
  }
  const auto& fields = BehaviourFields();
  for (const auto& [key, value] : v.items()) {
    auto it = fields.find(key);
    if (it == fields.end()) {
      *err = where + ": unknown key \"" + key + "\"";
      return false;
    }
    if (!it->second(value, b, err)) {
      *err = where + ": " + *err;
      return false;
    }
  }
  return true;
}

bool ReadTopLevel(const json& doc, Scenario* s, std::string* err) {
  if (!doc.is_object()) {
    *err = "the scenario must be a JSON object";
    return false;
  }
  // These two are held back until the loop is done, because "models" replaces the whole list and
  // would discard anything appended earlier.
  long long generate = 0;
  std::vector<std::string> added;
  for (const auto& [key, v] : doc.items()) {
    long long n = 0;
    if (key == "models") {
      if (!ReadTexts(v, key, false, &s->models, err)) return false;
    } else if (key == "add_models") {
      if (!ReadTexts(v, key, false, &added, err)) return false;
    } else if (key == "generate_models") {
      if (!ReadInt(v, "generate_models", &generate, err)) return false;
    } else if (key == "models_status") {
      if (!ReadInt(v, "models_status", &n, err)) return false;
      s->models_status = static_cast<int>(n);
    } else if (key == "models_delay_ms") {
      if (!ReadInt(v, "models_delay_ms", &n, err)) return false;
      s->models_delay_ms = static_cast<int>(n);
    } else if (key == "models_body" || key == "models_body_base64") {
      std::string body;
      if (!ReadText(v, key, key != "models_body", &body, err)) return false;
      s->models_body = std::move(body);
    } else if (key == "default") {
      if (!ReadBehaviour(v, "\"default\"", &s->defaults, err)) return false;
    } else if (key == "per_model") {
      if (!v.is_object()) {
        *err = "\"per_model\" must be an object";
        return false;
      }
      for (const auto& [model, entry] : v.items()) {
        // operator[] creates the entry even for an empty object, so {} is enough for Finish to
        // make the model known.
        if (!ReadBehaviour(entry, "\"per_model\".\"" + model + "\"", &s->per_model[model], err)) {
          return false;
        }
      }
    } else {
      *err = "unknown key \"" + key + "\"";
      return false;
    }
  }
  // The final order is fixed whatever the order in the file: the base list, then the generated
  // IDs, then the added ones. Without a "models" key the base is the list the caller had already
  // set.
  std::vector<std::string> extra = GeneratedModelIds(generate);
  s->models.insert(s->models.end(), extra.begin(), extra.end());
  s->models.insert(s->models.end(), added.begin(), added.end());
  return true;
}

// 64-bit FNV-1a, then a SplitMix64 finaliser for well-spread low bits.
uint64_t Hash(uint64_t seed, const std::string& text) {
  // The seed alters the starting value, so the same name hashes differently under another seed.
  // The multiplications rely on unsigned arithmetic wrapping at 64 bits.
  uint64_t h = 1469598103934665603ull ^ seed;
  // Reading bytes as unsigned keeps those from 0x80 up from being sign-extended, which would make
  // the hash depend on whether char is signed.
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

}  // namespace

// Lays `over` on top of `base`. What counts is whether an optional is set, so an explicit 0, false
// or empty text still overrides. Lists are replaced whole, not joined: base chunks a, b with over
// chunks c give just c. A field without a line here would keep the base value and lose the
// per-model one.
Behaviour Merge(const Behaviour& base, const Behaviour& over) {
  Behaviour m = base;
  auto take = [](auto& to, const auto& from) {
    if (from) to = from;
  };
  take(m.delay_ms, over.delay_ms);
  take(m.status, over.status);
  take(m.body, over.body);
  take(m.body_repeat, over.body_repeat);
  take(m.content_type, over.content_type);
  take(m.raw_body, over.raw_body);
  take(m.raw_stream, over.raw_stream);
  take(m.content, over.content);
  take(m.content_repeat, over.content_repeat);
  take(m.chunks, over.chunks);
  take(m.chunk_count, over.chunk_count);
  take(m.chunk_delay_ms, over.chunk_delay_ms);
  take(m.close_after_bytes, over.close_after_bytes);
  take(m.reset_before_headers, over.reset_before_headers);
  take(m.stall_after_headers_ms, over.stall_after_headers_ms);
  take(m.no_newline_stream_ms, over.no_newline_stream_ms);
  take(m.prompt_tokens, over.prompt_tokens);
  take(m.completion_tokens, over.completion_tokens);
  take(m.random_failure_ratio, over.random_failure_ratio);
  take(m.seed, over.seed);
  take(m.slow_ms, over.slow_ms);
  take(m.reasoning_chunks, over.reasoning_chunks);
  take(m.stream_usage, over.stream_usage);
  take(m.refuse_stream_options, over.refuse_stream_options);
  return m;
}

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::kNone:
      return "none";
    case Fault::kStatus500:
      return "status_500";
    case Fault::kReset:
      return "reset";
    case Fault::kSlow:
      return "slow";
    case Fault::kMalformed:
      return "malformed";
  }
  return "none";
}

// Gives the same answer for the same seed, ratio and model, so a failing model fails on every
// request and in every run. Each model has a fixed u, so raising the ratio only adds failing
// models: u = 0.3 is spared at 0.25 and fails at 0.5.
Fault PickFault(const Behaviour& b, const std::string& model) {
  double ratio = b.random_failure_ratio.value_or(0);
  if (ratio <= 0) return Fault::kNone;
  uint64_t h = Hash(b.seed.value_or(0), model);
  // The shift leaves 53 bits, which a double holds exactly, and the divisor is 2^53. The largest
  // result is therefore just below 1, so a ratio of 1 makes every model fail.
  double u = static_cast<double>(h >> 11) / 9007199254740992.0;  // [0, 1)
  if (u >= ratio) return Fault::kNone;
  // Hashing again with h as the seed separates the kind from the comparison above. The kind does
  // not depend on the ratio, so a model that still fails after a ratio change fails in the same
  // way.
  switch (Hash(h, "kind") % 4) {
    case 0:
      return Fault::kStatus500;
    case 1:
      return Fault::kReset;
    case 2:
      return Fault::kSlow;
    default:
      return Fault::kMalformed;
  }
}

// A model with its own entry gets that entry alone, which includes the defaults only after Finish.
// The reference points into the scenario and is valid only while that entry exists.
const Behaviour& Scenario::For(const std::string& model) const {
  auto it = per_model.find(model);
  return it == per_model.end() ? defaults : it->second;
}

// Must run after the last change to defaults. Once merged, an entry no longer shows which values
// were its own, so a second run would not replace inherited values with newer defaults. Models
// that appear only in per_model become known too, without being added to the models list.
void Scenario::Finish() {
  known.clear();
  known.insert(models.begin(), models.end());
  for (auto& [model, b] : per_model) {
    known.insert(model);
    b = Merge(defaults, b);
  }
}

bool LoadScenario(const std::string& path, Scenario* out, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = "cannot read scenario file " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  json doc;
  try {
    // An empty file gives an empty text, which the parser rejects by throwing, so it ends as an
    // error and not as an empty scenario.
    doc = json::parse(text.str());
  } catch (const json::exception& e) {
    *err = path + ": " + e.what();
    return false;
  }
  // Members read before the error stay in *out, so after a failure the caller should discard the
  // scenario.
  if (!ReadTopLevel(doc, out, err)) {
    *err = path + ": " + *err;
    return false;
  }
  return true;
}

}  // namespace fake
