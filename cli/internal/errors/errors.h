// One error type for the whole program, and the result-or-error return value.
//
// An Error carries its message, an optional wrapped cause (whose message is already part of the
// text, and which stays reachable for callers that test for it), an optional identity for the few
// errors that callers compare, and an optional typed detail (the API error's status, the child's
// exit code).
#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace bk {

// The identity of an error that callers compare against. Define one as a constant object and
// compare by address: `if (err.is(kNotSignedIn))`.
struct ErrorId {
  const char* name;
};

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(const ErrorId& id, std::string message) : message_(std::move(message)), id_(&id) {}

  // "prefix" followed by the cause's message; the cause stays reachable (the %w of a format).
  static Error wrap(std::string prefix, Error cause);

  // Attaches a typed detail, found later with as<T>() anywhere in the chain.
  template <class T>
  Error withDetail(T detail) && {
    detail_ = std::make_shared<std::any>(std::move(detail));
    return std::move(*this);
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the identity `id`.
  bool is(const ErrorId& id) const;

  // The first detail of type T in this error or the errors it wraps, or null.
  template <class T>
  const T* as() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (e->detail_) {
        if (const T* found = std::any_cast<T>(e->detail_.get())) return found;
      }
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  const ErrorId* id_ = nullptr;
  std::shared_ptr<std::any> detail_;
};

// A value or an error. Test with `if (!r)`, then use `r.error()` or `*r` / `r->`.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  explicit operator bool() const { return v_.index() == 0; }
  bool ok() const { return v_.index() == 0; }

  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::make_shared<Error>(std::move(error))) {}

  explicit operator bool() const { return !error_; }
  bool ok() const { return !error_; }
  const Error& error() const { return *error_; }

 private:
  std::shared_ptr<Error> error_;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}  // namespace bk
