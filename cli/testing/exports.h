// Test scaffolding: an export written to strings, with what the writer counted.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dangerous.h"
#include "commands/export_format.h"
#include "session/secrets.h"

namespace bk::testsupport {

struct Written {
  Result<size_t> written;  // how many secrets the writer counted
  std::string out, err;
};

inline Written writeExported(std::string_view format, const std::vector<session::Secret>& list,
                             bool allowDangerous) {
  std::ostringstream out, err;
  Result<size_t> written =
      commands::writeExport(out, err, format, list, commands::dangerousNamesWhen(allowDangerous));
  return {std::move(written), out.str(), err.str()};
}

}  // namespace bk::testsupport
