// Test-only: reading the vector files under testdata/vectors at run time.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/hex.h"

namespace bk::testsupport {

// A value of a vector file. Reading it as what it is not (a missing member, a number as text)
// throws, which fails the test that reads it.
class Element {
 public:
  explicit Element(const rapidjson::Value* value) : value_(value) {}

  Element operator[](std::string_view key) const {
    if (!value_->IsObject()) throw std::runtime_error("not an object: member " + std::string(key));
    const rapidjson::Value name(
        rapidjson::StringRef(key.data(), static_cast<rapidjson::SizeType>(key.size())));
    const auto found = value_->FindMember(name);
    if (found == value_->MemberEnd()) throw std::runtime_error("no member " + std::string(key));
    return Element(&found->value);
  }
  Element at(size_t index) const { return array().at(index); }

  std::vector<Element> array() const {
    if (!value_->IsArray()) throw std::runtime_error("not an array");
    std::vector<Element> out;
    for (const rapidjson::Value& v : value_->GetArray()) out.emplace_back(&v);
    return out;
  }
  std::vector<std::pair<std::string_view, Element>> object() const {
    if (!value_->IsObject()) throw std::runtime_error("not an object");
    std::vector<std::pair<std::string_view, Element>> out;
    for (const auto& m : value_->GetObject()) {
      out.emplace_back(std::string_view(m.name.GetString(), m.name.GetStringLength()), Element(&m.value));
    }
    return out;
  }

  bool isNull() const { return value_->IsNull(); }
  bool isString() const { return value_->IsString(); }

  explicit operator std::string_view() const {
    if (!value_->IsString()) throw std::runtime_error("not a string");
    return {value_->GetString(), value_->GetStringLength()};
  }
  explicit operator int64_t() const {
    if (!value_->IsInt64()) throw std::runtime_error("not an integer");
    return value_->GetInt64();
  }
  explicit operator bool() const {
    if (!value_->IsBool()) throw std::runtime_error("not true or false");
    return value_->GetBool();
  }

  // The value as compact JSON.
  std::string json() const {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    value_->Accept(writer);
    return {out.GetString(), out.GetSize()};
  }

 private:
  const rapidjson::Value* value_;
};

// A parsed vector file; the document owns the values, so both live together.
struct VectorFile {
  rapidjson::Document document;
  Element root{&document};
};

// Loads testdata/<path> once per test binary; throws when it is missing or not JSON.
inline const VectorFile& loadVectors(const std::string& path) {
  static std::vector<std::pair<std::string, std::unique_ptr<VectorFile>>> loaded;
  for (const auto& [name, file] : loaded) {
    if (name == path) return *file;
  }
  std::ifstream in(std::string(BK_TESTDATA_DIR) + "/" + path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  auto file = std::make_unique<VectorFile>();
  if (file->document.Parse(text.str().c_str()).HasParseError())
    throw std::runtime_error(path + " is not JSON");
  loaded.emplace_back(path, std::move(file));
  return *loaded.back().second;
}

inline std::string textOf(Element e) { return std::string(std::string_view(e)); }

inline std::vector<uint8_t> hex(Element e) {
  auto bytes = encoding::decodeHex(std::string_view(e));
  if (!bytes) throw std::runtime_error("bad hex in vector file");
  return *bytes;
}

// "tcId N (comment; flags)": how a Wycheproof case names itself in a failure message.
inline std::string wycheproofCaseName(Element test) {
  std::string flags;
  for (Element f : test["flags"].array()) flags += " " + textOf(f);
  return "tcId " + std::to_string(int64_t(test["tcId"])) + " (" + textOf(test["comment"]) + ";" + flags + ")";
}

inline std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace bk::testsupport
