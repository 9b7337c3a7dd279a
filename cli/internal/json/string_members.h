// Reading a file that is one JSON object of strings (NAME: VALUE pairs), keeping what the record
// reader drops: every member in document order, duplicates too, with the line its name is on, so
// that messages can point at a line.
//
//   Result<std::vector<json::StringMember>> members = json::readStringMembers(text);
//   if (!members) ... members.error().as<json::Line>()->number ...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace bk::json {

struct StringMember {
  std::string name;
  std::string value;
  size_t line = 0;  // of the name, from 1
};

// The detail of every error of readStringMembers: the line where reading stopped.
struct Line {
  size_t number = 0;
};

// The members of `text`, which must be one JSON object whose values are all strings. The JSON is
// strict (rapidjson's parser, as everywhere else); bytes that are not UTF-8 are kept as they are,
// for the caller to judge.
Result<std::vector<StringMember>> readStringMembers(std::string_view text);

}  // namespace bk::json
