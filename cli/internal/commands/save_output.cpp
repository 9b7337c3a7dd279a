/*
 * Reports on `err` only after config::writeOutputFile has succeeded; a count of 1 reads "1
 * secret", and 0 reads "0 secrets".
 */
#include "commands/save_output.h"

#include "config/files.h"
#include "text/sanitize.h"

namespace bk::commands {

Status saveOutput(const std::string& path, std::string_view content, size_t secrets, std::ostream& err) {
  if (Status s = config::writeOutputFile(path, content); !s) return s.error();
  err << "brindlekeep: wrote " << secrets << (secrets == 1 ? " secret" : " secrets") << " to "
      << text::sanitize(path) << "\n";
  return ok();
}

}  // namespace bk::commands
