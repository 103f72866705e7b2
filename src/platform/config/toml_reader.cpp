/*
 * Parses TOML with toml++ and copies the resulting tree into the store's own Map and Value types.
 * TableOf and Convert call each other, one level deeper each time, and the first error ends the
 * whole conversion. Exceptions from the library stop at ParseToml, which turns them into Error
 * values.
 */
#include "platform/config/toml_reader.h"

#include <toml++/toml.h>

#include <exception>
#include <sstream>
#include <string>

namespace tolvex::config {
namespace {

// Relies on the stream operators that toml++ defines for its date and time types.
template <typename T>
std::string Printed(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Declared ahead because TableOf and Convert are mutually recursive.
ErrorOr<Value> Convert(const toml::node& node, int depth);

ErrorOr<Map> TableOf(const toml::table& table, int depth) {
  Map m;
  for (const auto& [key, node] : table) {
    // The root table is depth 0, so its direct values are converted at depth 1.
    ErrorOr<Value> v = Convert(node, depth + 1);
    if (!v.ok()) return v.error();
    // TOML keeps "Port" and "port" apart, but Set lower-cases both, so the one visited later
    // replaces the other.
    m.Set(key.str(), std::move(v).value());
  }
  return m;
}

// toml++ limits nesting itself; the depth check keeps this function bounded
// whatever limit the library was built with.
ErrorOr<Value> Convert(const toml::node& node, int depth) {
  if (depth > kMaxNesting) return Error::Decode("toml: nesting too deep");
  // Each as_ call gives nullptr when the node is of another type, so exactly one branch applies to
  // a typed node.
  if (const auto* t = node.as_table()) {
    ErrorOr<Map> m = TableOf(*t, depth);
    if (!m.ok()) return m.error();
    return Value::Of(std::move(m).value());
  }
  if (const auto* a = node.as_array()) {
    std::vector<Value> items;
    for (const auto& item : *a) {
      ErrorOr<Value> v = Convert(item, depth + 1);
      if (!v.ok()) return v.error();
      items.push_back(std::move(v).value());
    }
    return Value::List(std::move(items));
  }
  if (const auto* s = node.as_string()) return Value::String(s->get());
  if (const auto* i = node.as_integer()) return Value::Int(i->get());
  if (const auto* f = node.as_floating_point()) return Value::Float(f->get());
  if (const auto* b = node.as_boolean()) return Value::Bool(b->get());
  if (const auto* d = node.as_date()) return Value::String(Printed(d->get()));
  if (const auto* t = node.as_time()) return Value::String(Printed(t->get()));
  if (const auto* dt = node.as_date_time()) return Value::String(Printed(dt->get()));
  return Value::Null();
}

}  // namespace

ErrorOr<Map> ParseToml(std::string_view text) {
  try {
    toml::table root = toml::parse(text);
    return TableOf(root, 0);
  } catch (const toml::parse_error& e) {
    // This handler has to precede the one for std::exception, from which parse_error derives;
    // otherwise the position would be lost.
    const auto& where = e.source().begin;
    return Error::Decode("toml: line " + std::to_string(where.line) + ", column " +
                         std::to_string(where.column) + ": " + std::string(e.description()));
  } catch (const std::exception& e) {
    return Error::Decode(std::string("toml: ") + e.what());
  }
}

}  // namespace tolvex::config
