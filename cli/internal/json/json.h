// JSON reading and writing for every file and server reply the program handles.
//
// A record declares its members once:
//
//   struct Keys {
//     std::string PublicKey;
//     std::string Note;
//     static constexpr auto json_fields() {
//       return std::tuple{json::Field{"publicKey", &Keys::PublicKey},
//                         json::OmitEmpty{"note", &Keys::Note}};
//     }
//   };
//
// Reading (Decode): members are visited in document order and assigned to the field whose name
// matches exactly, else the first field whose name matches under Unicode simple case folding; later
// members win; unknown members are ignored; null leaves a scalar or record unchanged and makes a
// list, map or optional absent; integers must be JSON integers that fit. Invalid UTF-8 in the input
// becomes one U+FFFD per bad byte before parsing.
//
// Writing (Encode, EncodeIndented): fields in declaration order, OmitEmpty fields left out when
// empty, zero or false, map keys in byte order, absent optionals as null; see writer.h for escapes.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "errors/errors.h"
#include "json/writer.h"

namespace bk::json {

template <class R, class T>
struct Field {
  constexpr Field(std::string_view name, T R::*member, bool omit_empty = false)
      : name(name), member(member), omit_empty(omit_empty) {}
  std::string_view name;
  T R::*member;
  bool omit_empty;
};
template <class R, class T>
Field(const char*, T R::*) -> Field<R, T>;

// A field that the writer leaves out when it is empty, zero or false.
template <class R, class T>
struct OmitEmpty : Field<R, T> {
  constexpr OmitEmpty(std::string_view name, T R::*member) : Field<R, T>(name, member, true) {}
};
template <class R, class T>
OmitEmpty(const char*, T R::*) -> OmitEmpty<R, T>;

template <class T>
concept Record = requires {
  T::json_fields();
};

// A read-only view of one parsed JSON value; valid only inside the Decode call that made it.
class Node {
 public:
  enum class Kind { kNull, kBool, kInt, kUint, kDouble, kString, kArray, kObject };

  Kind kind() const;
  bool boolean() const;
  int64_t int64() const;
  uint64_t uint64() const;
  std::string_view string() const;

  using MemberFn = Status (*)(void* ctx, std::string_view key, const Node& value);
  using ElementFn = Status (*)(void* ctx, const Node& value);
  // Visits the members of an object in document order, duplicates included; stops at an error.
  Status members(MemberFn fn, void* ctx) const;
  // Visits the elements of an array in order; stops at an error.
  Status elements(ElementFn fn, void* ctx) const;

  explicit Node(const void* element) : element_(element) {}

 private:
  const void* element_;
};

// Parses `text` and hands the root to `fn`; the parse error is returned as "invalid JSON: ...".
Status ParseRoot(std::string_view text, Status (*fn)(void* ctx, const Node& root), void* ctx);

// True when two member names are equal under Unicode simple case folding.
bool FoldEqual(std::string_view a, std::string_view b);

namespace detail {

std::string_view KindName(Node::Kind kind);
Error Mismatch(std::string_view member, std::string_view wanted, Node::Kind got);

template <class F>
Status EachMember(const Node& node, F& fn) {
  return node.members(
      [](void* ctx, std::string_view key, const Node& value) { return (*static_cast<F*>(ctx))(key, value); },
      &fn);
}

template <class F>
Status EachElement(const Node& node, F& fn) {
  return node.elements([](void* ctx, const Node& value) { return (*static_cast<F*>(ctx))(value); }, &fn);
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
Status Read(const Node& node, T& out, std::string_view member);

template <Record R>
Status ReadRecord(const Node& node, R& record, std::string_view member) {
  if (node.kind() == Node::Kind::kNull) return Ok();
  if (node.kind() != Node::Kind::kObject) return Mismatch(member, "an object", node.kind());
  constexpr auto fields = R::json_fields();
  constexpr size_t count = std::tuple_size_v<decltype(fields)>;
  auto visit = [&record, &fields](std::string_view key, const Node& value) -> Status {
    size_t found = count;
    std::apply(
        [&](const auto&... f) {
          size_t i = 0;
          ((found == count&& f.name == key ? found = i : 0, ++i), ...);
        },
        fields);
    if (found == count) {
      std::apply(
          [&](const auto&... f) {
            size_t i = 0;
            ((found == count && FoldEqual(f.name, key) ? found = i : 0, ++i), ...);
          },
          fields);
    }
    if (found == count) return Ok();  // unknown member
    Status status;
    std::apply(
        [&](const auto&... f) {
          size_t i = 0;
          ((i++ == found ? (status = Read(value, record.*(f.member), f.name), 0) : 0), ...);
        },
        fields);
    return status;
  };
  return EachMember(node, visit);
}

template <class T>
Status Read(const Node& node, T& out, std::string_view member) {
  using K = Node::Kind;
  const K kind = node.kind();
  if constexpr (std::is_same_v<T, std::string>) {
    if (kind == K::kNull) return Ok();
    if (kind != K::kString) return Mismatch(member, "a string", kind);
    out.assign(node.string());
    return Ok();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (kind == K::kNull) return Ok();
    if (kind != K::kBool) return Mismatch(member, "true or false", kind);
    out = node.boolean();
    return Ok();
  } else if constexpr (std::is_integral_v<T>) {
    if (kind == K::kNull) return Ok();
    if (kind == K::kInt) {
      const int64_t v = node.int64();
      if constexpr (std::is_signed_v<T>) {
        if (v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
            v <= static_cast<int64_t>(std::numeric_limits<T>::max())) {
          out = static_cast<T>(v);
          return Ok();
        }
      } else if (v >= 0 && static_cast<uint64_t>(v) <= std::numeric_limits<T>::max()) {
        out = static_cast<T>(v);
        return Ok();
      }
    } else if (kind == K::kUint) {
      const uint64_t v = node.uint64();
      if (v <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(v);
        return Ok();
      }
    } else {
      return Mismatch(member, "an integer", kind);
    }
    return Error("json: member \"" + std::string(member) + "\": number out of range");
  } else if constexpr (IsVector<T>::value) {
    if (kind == K::kNull) {
      out.clear();
      return Ok();
    }
    if (kind != K::kArray) return Mismatch(member, "an array", kind);
    T fresh;
    auto each = [&](const Node& value) -> Status {
      fresh.emplace_back();
      return Read(value, fresh.back(), member);
    };
    if (Status s = EachElement(node, each); !s) return s;
    out = std::move(fresh);
    return Ok();
  } else if constexpr (IsMap<T>::value) {
    if (kind == K::kNull) {
      out.clear();
      return Ok();
    }
    if (kind != K::kObject) return Mismatch(member, "an object", kind);
    T fresh;
    auto each = [&](std::string_view key, const Node& value) -> Status {
      typename T::mapped_type item{};
      if (Status s = Read(value, item, member); !s) return s;
      fresh.insert_or_assign(std::string(key), std::move(item));
      return Ok();
    };
    if (Status s = EachMember(node, each); !s) return s;
    out = std::move(fresh);
    return Ok();
  } else if constexpr (IsOptional<T>::value) {
    if (kind == K::kNull) {
      out.reset();
      return Ok();
    }
    if (!out) out.emplace();
    return Read(node, *out, member);
  } else if constexpr (Record<T>) {
    return ReadRecord(node, out, member);
  } else {
    static_assert(sizeof(T) == 0, "type cannot be read from JSON");
  }
}

template <class T>
bool IsEmpty(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == 0;
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else {
    return false;  // records are never empty
  }
}

template <class T>
void Write(Writer& w, const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.String(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(value);
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(value);
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& item : value) Write(w, item);
    w.EndArray();
  } else if constexpr (IsMap<T>::value) {
    w.BeginObject();
    for (const auto& [key, item] : value) {
      w.Key(key);
      Write(w, item);
    }
    w.EndObject();
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      Write(w, *value);
    } else {
      w.Null();
    }
  } else if constexpr (Record<T>) {
    w.BeginObject();
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const auto& field = value.*(f.member);
                if (f.omit_empty && IsEmpty(field)) return;
                w.Key(f.name);
                Write(w, field);
              }(),
              ...);
        },
        T::json_fields());
    w.EndObject();
  } else {
    static_assert(sizeof(T) == 0, "type cannot be written as JSON");
  }
}

}  // namespace detail

// Decodes `text` into `out` by the reading rules. On failure `out` may be partly assigned.
template <class T>
Status Decode(std::string_view text, T& out) {
  auto apply = [&out](const Node& root) { return detail::Read(root, out, {}); };
  return ParseRoot(
      text, [](void* ctx, const Node& root) { return (*static_cast<decltype(apply)*>(ctx))(root); }, &apply);
}

// Compact JSON, no line end.
template <class T>
std::string Encode(const T& value) {
  Writer w(Writer::Style::kCompact);
  detail::Write(w, value);
  return w.Take();
}

// Two spaces per level, one space after each colon, no final line end.
template <class T>
std::string EncodeIndented(const T& value) {
  Writer w(Writer::Style::kIndented);
  detail::Write(w, value);
  return w.Take();
}

}  // namespace bk::json
