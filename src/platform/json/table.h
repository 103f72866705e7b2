#pragma once
// One table per JSON record: for each member its JSON name, where it lives in
// the record, whether it is left out when empty, and the table of a nested
// record or list element. The same table drives writing (WriteRecord in
// writer.h) and reading (pull_reader.h), so a record's members are listed in
// one place.
//
//   constexpr json::Field kMessageFields[] = {
//       json::Member<&Message::Role>("role"),
//       json::Member<&Message::Content>("content"),
//   };
//   constexpr json::Table kMessageTable{"message", kMessageFields};
//
// A scalar member may be a std::optional of its type: it is written only when
// present, read back as present, and a JSON null makes it absent.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/value.h"

namespace tolvex::json {

struct Table;

enum class FieldType {
  kString,      // std::string
  kInt64,       // int64_t: an integer literal within range
  kDouble,      // double
  kBool,        // bool
  kDuration,    // std::chrono::nanoseconds: an integer count of nanoseconds
  kRecord,      // a nested record with its own table
  kRecordList,  // std::optional<std::vector<R>>, R with its own table; absent is null
  kStringList,  // std::optional<std::vector<std::string>>
  kValueList,   // std::optional<std::vector<Value>>: arbitrary values kept as read
};

// Type-erased access to a std::optional<std::vector<E>> member.
struct ListOps {
  void (*reset)(void* list);                           // makes the list absent
  void (*start)(void* list);                           // makes it present and empty
  void* (*append)(void* list);                         // a new empty element, returned
  std::size_t (*size)(const void* list);               // 0 when absent
  bool (*present)(const void* list);                   // false when absent
  const void* (*at)(const void* list, std::size_t i);  // element i
  void (*pop)(void* list);                             // drops the last element
};

// Type-erased access to a std::optional<T> scalar member.
struct OptionalOps {
  bool (*present)(const void* opt);
  const void* (*get)(const void* opt);  // the value; only when present
  void* (*emplace)(void* opt);          // the value, made present (default) if absent
  void (*reset)(void* opt);             // makes it absent
};

struct Field {
  std::string_view key;
  FieldType type;
  bool omit_empty;                // left out when written if empty, 0, false or an empty list
  void* (*member)(void* record);  // the member inside a record of the table's type
  const Table* table;             // kRecord and kRecordList: the element's table
  const ListOps* list;            // the list kinds
  const OptionalOps* optional;    // a std::optional scalar: left out while absent

  void* In(void* record) const { return member(record); }
  const void* In(const void* record) const { return member(const_cast<void*>(record)); }
};

struct Table {
  std::string_view name;  // names the record in a mismatch of a top-level value
  std::span<const Field> fields;
};

namespace table_detail {

template <typename>
struct MemberTraits;
template <typename R, typename T>
struct MemberTraits<T R::*> {
  using Record = R;
  using Type = T;
};

template <typename T>
struct OptionalTraits {
  using Type = T;
  static constexpr bool kOptional = false;
};
template <typename T>
struct OptionalTraits<std::optional<T>> {
  using Type = T;
  static constexpr bool kOptional = true;
};

template <typename O>
inline constexpr OptionalOps kOptionalOps = {
    [](const void* o) { return static_cast<const O*>(o)->has_value(); },
    [](const void* o) -> const void* { return &**static_cast<const O*>(o); },
    [](void* o) -> void* {
      O* opt = static_cast<O*>(o);
      return opt->has_value() ? &**opt : &opt->emplace();
    },
    [](void* o) { static_cast<O*>(o)->reset(); },
};

template <auto M>
void* Access(void* record) {
  using Traits = MemberTraits<decltype(M)>;
  return &(static_cast<typename Traits::Record*>(record)->*M);
}

// A list member is std::optional<std::vector<E>> (absent is null) or a plain
// std::vector<E> (always present).
template <typename L>
struct ListTraits;
template <typename E>
struct ListTraits<std::optional<std::vector<E>>> {
  using Element = E;
  static void Reset(std::optional<std::vector<E>>* l) { l->reset(); }
  static std::vector<E>& Start(std::optional<std::vector<E>>* l) { return l->emplace(); }
  static std::vector<E>& Get(std::optional<std::vector<E>>* l) { return **l; }
  static const std::vector<E>* Find(const std::optional<std::vector<E>>* l) {
    return *l ? &**l : nullptr;
  }
};
template <typename E>
struct ListTraits<std::vector<E>> {
  using Element = E;
  static void Reset(std::vector<E>* l) { l->clear(); }
  static std::vector<E>& Start(std::vector<E>* l) {
    l->clear();
    return *l;
  }
  static std::vector<E>& Get(std::vector<E>* l) { return *l; }
  static const std::vector<E>* Find(const std::vector<E>* l) { return l; }
};

template <typename L>
inline constexpr ListOps kListOps = {
    [](void* l) { ListTraits<L>::Reset(static_cast<L*>(l)); },
    [](void* l) { ListTraits<L>::Start(static_cast<L*>(l)); },
    [](void* l) -> void* { return &ListTraits<L>::Get(static_cast<L*>(l)).emplace_back(); },
    [](const void* l) -> std::size_t {
      const auto* v = ListTraits<L>::Find(static_cast<const L*>(l));
      return v ? v->size() : 0;
    },
    [](const void* l) { return ListTraits<L>::Find(static_cast<const L*>(l)) != nullptr; },
    [](const void* l, std::size_t i) -> const void* {
      return &(*ListTraits<L>::Find(static_cast<const L*>(l)))[i];
    },
    [](void* l) { ListTraits<L>::Get(static_cast<L*>(l)).pop_back(); },
};

}  // namespace table_detail

// A scalar member: text, integer, floating point, truth value or duration,
// or a std::optional of one of them.
template <auto M>
constexpr Field Member(std::string_view key, bool omit_empty = false) {
  using Declared = typename table_detail::MemberTraits<decltype(M)>::Type;
  using Optional = table_detail::OptionalTraits<Declared>;
  using T = typename Optional::Type;
  const OptionalOps* optional = nullptr;
  if constexpr (Optional::kOptional) optional = &table_detail::kOptionalOps<Declared>;
  FieldType type;
  if constexpr (std::is_same_v<T, std::string>) {
    type = FieldType::kString;
  } else if constexpr (std::is_same_v<T, int64_t>) {
    type = FieldType::kInt64;
  } else if constexpr (std::is_same_v<T, double>) {
    type = FieldType::kDouble;
  } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
    type = FieldType::kDuration;
  } else {
    static_assert(std::is_same_v<T, bool>, "no field type for this member");
    type = FieldType::kBool;
  }
  return {key, type, omit_empty, &table_detail::Access<M>, nullptr, nullptr, optional};
}

// A nested record, read and written through its own table. With omit_empty
// it is left out when written if every member of it is empty.
template <auto M>
constexpr Field Record(std::string_view key, const Table& table, bool omit_empty = false) {
  return {key, FieldType::kRecord, omit_empty, &table_detail::Access<M>, &table, nullptr, nullptr};
}

// A list member (std::optional<std::vector<E>> or std::vector<E>): of records with `table`, of
// texts, or of arbitrary values.
template <auto M>
constexpr Field List(std::string_view key, const Table* table = nullptr, bool omit_empty = false) {
  using L = typename table_detail::MemberTraits<decltype(M)>::Type;
  using E = typename table_detail::ListTraits<L>::Element;
  FieldType type = FieldType::kRecordList;
  if constexpr (std::is_same_v<E, std::string>) {
    type = FieldType::kStringList;
  } else if constexpr (std::is_same_v<E, Value>) {
    type = FieldType::kValueList;
  }
  return {key,    type, omit_empty, &table_detail::Access<M>, table, &table_detail::kListOps<L>,
          nullptr};
}

}  // namespace tolvex::json
