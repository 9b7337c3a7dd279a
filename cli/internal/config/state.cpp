/*
 * Loads and atomically replaces named files in the configuration directory; loading only looks the
 * directory up, while saving prepares it first and passes on any error.
 */
#include "config/state.h"

#include "config/dir.h"
#include "config/files.h"
#include "config/path.h"

namespace bk::config {

Result<std::string> loadState(std::string_view name) {
  Result<std::string> d = dir();
  if (!d) return d;
  return readRegular(joinPath(*d, name), privateFile);
}

Status saveState(std::string_view name, std::string_view data) {
  Result<std::string> d = prepareDir();
  if (!d) return d.error();
  return writeAtomic(*d, std::string(name) + "-*.tmp", joinPath(*d, name), data);
}

}  // namespace bk::config
