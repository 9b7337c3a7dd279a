// The one way tests show an outcome: "ok" for success, otherwise the error's message.
#pragma once

#include <string>

#include "errors/errors.h"

namespace bk::testsupport {

inline std::string messageOf(const Status& s) { return s ? "ok" : s.error().message(); }

template <class T>
std::string messageOf(const Result<T>& r) {
  return r ? "ok" : r.error().message();
}

}  // namespace bk::testsupport
