// Test-only: reading the vector files under testdata/vectors at run time.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/hex.h"

namespace bk::testsupport {

// A parsed vector file; the parser owns the document, so both live together.
struct VectorFile {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
};

// Loads testdata/<path> once per test binary.
inline const VectorFile& loadVectors(const std::string& path) {
  static std::vector<std::pair<std::string, std::unique_ptr<VectorFile>>> loaded;
  for (const auto& [name, file] : loaded) {
    if (name == path) return *file;
  }
  auto file = std::make_unique<VectorFile>();
  file->root = file->parser.load(std::string(BK_TESTDATA_DIR) + "/" + path);  // throws when missing
  loaded.emplace_back(path, std::move(file));
  return *loaded.back().second;
}

inline std::string textOf(simdjson::dom::element e) { return std::string(std::string_view(e)); }

inline std::vector<uint8_t> hex(simdjson::dom::element e) {
  auto bytes = encoding::decodeHex(std::string_view(e));
  if (!bytes) throw std::runtime_error("bad hex in vector file");
  return *bytes;
}

// "tcId N (comment; flags)": how a Wycheproof case names itself in a failure message.
inline std::string wycheproofCaseName(simdjson::dom::element test) {
  std::string flags;
  for (auto f : test["flags"].get_array()) flags += " " + textOf(f);
  return "tcId " + std::to_string(int64_t(test["tcId"])) + " (" + textOf(test["comment"]) + ";" + flags + ")";
}

inline std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace bk::testsupport
