// Test scaffolding: decrypted secrets made from name/value pairs, in the order given.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "session/secrets.h"

namespace bk::testsupport {

inline std::vector<session::Secret> secrets(std::initializer_list<std::pair<std::string, std::string>> list) {
  std::vector<session::Secret> out;
  for (const auto& [name, value] : list) {
    session::Secret s;
    s.Name = name;
    s.Value = value;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace bk::testsupport
