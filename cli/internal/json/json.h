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
// becomes one U+FFFD per bad byte before parsing. A document of 1 MiB or more that would take more
// than three times its size to read is refused unread (parse_budget.h). The parser is rapidjson's,
// reading in place: strict JSON, at most 1024 nested objects and arrays, numbers that fit 64 bits
// or a double.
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
#include <utility>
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

// A read-only view of one parsed JSON value; valid only inside the callback it is handed to.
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
Status parseRoot(std::string_view text, Status (*fn)(void* ctx, const Node& root), void* ctx);

// parseRoot for a buffer the caller hands over: the parser reads it in place instead of copying it,
// so afterwards it no longer holds the document (invalid UTF-8 is repaired in it first).
Status parseOwned(std::string& text, Status (*fn)(void* ctx, const Node& root), void* ctx);

// True when two member names are equal under Unicode simple case folding.
bool foldEqual(std::string_view a, std::string_view b);

namespace detail {

std::string_view kindName(Node::Kind kind);
Error mismatch(std::string_view member, std::string_view wanted, Node::Kind got);

// What decodeEach's reading hands on: each element of the lists named `name` to `element` (`kept`:
// in the last of them), every other member of the root object to `member`. `recordSize`: what
// each element costs once read, for the memory budget.
struct ListVisit {
  std::string_view name;
  size_t recordSize;
  Status (*element)(void* ctx, const Node& value, bool kept);
  Status (*member)(void* ctx, std::string_view key, const Node& value);
  void* ctx;
};
Status parseList(std::string& text, const ListVisit& visit);

template <class F>
Status eachMember(const Node& node, F& fn) {
  return node.members(
      [](void* ctx, std::string_view key, const Node& value) { return (*static_cast<F*>(ctx))(key, value); },
      &fn);
}

template <class F>
Status eachElement(const Node& node, F& fn) {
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
Status read(const Node& node, T& out, std::string_view member);

// Reads the member `key` of an object into the field of `record` it names; an unknown member is
// ignored.
template <Record R>
Status readField(R& record, std::string_view key, const Node& value) {
  constexpr auto fields = R::json_fields();
  constexpr size_t count = std::tuple_size_v<decltype(fields)>;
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
          ((found == count && foldEqual(f.name, key) ? found = i : 0, ++i), ...);
        },
        fields);
  }
  if (found == count) return ok();  // unknown member
  Status status;
  std::apply(
      [&](const auto&... f) {
        size_t i = 0;
        ((i++ == found ? (status = read(value, record.*(f.member), f.name), 0) : 0), ...);
      },
      fields);
  return status;
}

template <Record R>
Status readRecord(const Node& node, R& record, std::string_view member) {
  if (node.kind() == Node::Kind::kNull) return ok();
  if (node.kind() != Node::Kind::kObject) return mismatch(member, "an object", node.kind());
  auto visit = [&record](std::string_view key, const Node& value) { return readField(record, key, value); };
  return eachMember(node, visit);
}

template <class T>
Status read(const Node& node, T& out, std::string_view member) {
  using K = Node::Kind;
  const K kind = node.kind();
  if constexpr (std::is_same_v<T, std::string>) {
    if (kind == K::kNull) return ok();
    if (kind != K::kString) return mismatch(member, "a string", kind);
    out.assign(node.string());
    return ok();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (kind == K::kNull) return ok();
    if (kind != K::kBool) return mismatch(member, "true or false", kind);
    out = node.boolean();
    return ok();
  } else if constexpr (std::is_integral_v<T>) {
    if (kind == K::kNull) return ok();
    if (kind == K::kInt) {
      const int64_t v = node.int64();
      if constexpr (std::is_signed_v<T>) {
        if (v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
            v <= static_cast<int64_t>(std::numeric_limits<T>::max())) {
          out = static_cast<T>(v);
          return ok();
        }
      } else if (v >= 0 && static_cast<uint64_t>(v) <= std::numeric_limits<T>::max()) {
        out = static_cast<T>(v);
        return ok();
      }
    } else if (kind == K::kUint) {
      const uint64_t v = node.uint64();
      if (v <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(v);
        return ok();
      }
    } else {
      return mismatch(member, "an integer", kind);
    }
    return Error("json: member \"" + std::string(member) + "\": number out of range");
  } else if constexpr (IsVector<T>::value) {
    if (kind == K::kNull) {
      out.clear();
      return ok();
    }
    if (kind != K::kArray) return mismatch(member, "an array", kind);
    T fresh;
    auto each = [&](const Node& value) -> Status {
      fresh.emplace_back();
      return read(value, fresh.back(), member);
    };
    if (Status s = eachElement(node, each); !s) return s;
    out = std::move(fresh);
    return ok();
  } else if constexpr (IsMap<T>::value) {
    if (kind == K::kNull) {
      out.clear();
      return ok();
    }
    if (kind != K::kObject) return mismatch(member, "an object", kind);
    T fresh;
    auto each = [&](std::string_view key, const Node& value) -> Status {
      typename T::mapped_type item{};
      if (Status s = read(value, item, member); !s) return s;
      fresh.insert_or_assign(std::string(key), std::move(item));
      return ok();
    };
    if (Status s = eachMember(node, each); !s) return s;
    out = std::move(fresh);
    return ok();
  } else if constexpr (IsOptional<T>::value) {
    if (kind == K::kNull) {
      out.reset();
      return ok();
    }
    if (!out) out.emplace();
    return read(node, *out, member);
  } else if constexpr (Record<T>) {
    return readRecord(node, out, member);
  } else {
    static_assert(sizeof(T) == 0, "type cannot be read from JSON");
  }
}

template <class T>
bool isEmpty(const T& value) {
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
void write(Writer& w, const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.integer(value);
  } else if constexpr (std::is_integral_v<T>) {
    w.uint(value);
  } else if constexpr (IsVector<T>::value) {
    w.beginArray();
    for (const auto& item : value) write(w, item);
    w.endArray();
  } else if constexpr (IsMap<T>::value) {
    w.beginObject();
    for (const auto& [key, item] : value) {
      w.Key(key);
      write(w, item);
    }
    w.endObject();
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      write(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (Record<T>) {
    w.beginObject();
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const auto& field = value.*(f.member);
                if (f.omit_empty && isEmpty(field)) return;
                w.Key(f.name);
                write(w, field);
              }(),
              ...);
        },
        T::json_fields());
    w.endObject();
  } else {
    static_assert(sizeof(T) == 0, "type cannot be written as JSON");
  }
}

}  // namespace detail

// Decodes `text` into `out` by the reading rules. On failure `out` may be partly assigned.
template <class T>
Status decode(std::string_view text, T& out) {
  auto apply = [&out](const Node& root) { return detail::read(root, out, {}); };
  return parseRoot(
      text, [](void* ctx, const Node& root) { return (*static_cast<decltype(apply)*>(ctx))(root); }, &apply);
}

// Decodes `root` into `out` by the reading rules, as decode does with the text it parses.
template <class T>
Status decodeNode(const Node& root, T& out) {
  return detail::read(root, out, {});
}

// Reads the object in `text` in place, as parseOwned does, handing its list member `name` on one
// element at a time: each element that decode would keep in a record holding only that list is
// read into a T and handed to `fn(T&&)` before the next is read. The object's other members are
// read into `rest`, as decode would read them. Only one element's tree is held at a time, so a
// rejected element costs no more than the record it was read into, and a page of elements costs
// no tree of its own. A list that a later member of the same name replaces is still read (its
// errors count) but not handed on; a null list hands nothing on. The first error in document
// order, `fn`'s included, ends the reading. The memory budget counts the largest tree held at once
// and a T for every element, not the page as one tree.
template <class T, Record Rest, class F>
Status decodeEach(std::string& text, std::string_view name, F&& fn, Rest& rest) {
  struct Context {
    std::string_view name;
    F& fn;
    Rest& rest;
  } context{name, fn, rest};
  const detail::ListVisit visit{name, sizeof(T),
                                [](void* ctx, const Node& value, bool kept) -> Status {
                                  auto& c = *static_cast<Context*>(ctx);
                                  T item{};
                                  if (Status s = detail::read(value, item, c.name); !s) return s;
                                  return kept ? c.fn(std::move(item)) : ok();
                                },
                                [](void* ctx, std::string_view key, const Node& value) -> Status {
                                  return detail::readField(static_cast<Context*>(ctx)->rest, key, value);
                                },
                                &context};
  return detail::parseList(text, visit);
}

// decodeEach for an object whose other members are not read.
template <class T, class F>
Status decodeEach(std::string& text, std::string_view name, F&& fn) {
  struct Nothing {
    static constexpr auto json_fields() { return std::tuple{}; }
  } nothing;
  return decodeEach<T>(text, name, std::forward<F>(fn), nothing);
}

// Compact JSON, no line end.
template <class T>
std::string encode(const T& value) {
  Writer w(Writer::Style::kCompact);
  detail::write(w, value);
  return w.take();
}

// Two spaces per level, one space after each colon, no final line end.
template <class T>
std::string encodeIndented(const T& value) {
  Writer w(Writer::Style::kIndented);
  detail::write(w, value);
  return w.take();
}

}  // namespace bk::json
