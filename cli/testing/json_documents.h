// Test scaffolding: large JSON documents for the parser's limits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bk::testsupport {

// `{"list":[` + `element,` repeated to about `bytes` + `]}`.
inline std::string largeList(std::string_view element, size_t bytes) {
  std::string out = "{\"list\":[";
  while (out.size() + element.size() + 3 < bytes) {
    out += element;
    out += ',';
  }
  out += element;
  out += "]}";
  return out;
}

}  // namespace bk::testsupport
