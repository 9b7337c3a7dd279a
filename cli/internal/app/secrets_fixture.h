// Test scaffolding: decrypted secrets made from name/value pairs, in the order given.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/secrets.h"

namespace bk::app::testing {

inline std::vector<Secret> secrets(std::initializer_list<std::pair<std::string, std::string>> list) {
  std::vector<Secret> out;
  for (const auto& [name, value] : list) {
    Secret s;
    s.Name = name;
    s.Value = value;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace bk::app::testing
