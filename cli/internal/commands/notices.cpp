#include "commands/notices.h"

namespace bk::commands {

std::ostream& noticesTo(const cmdline::Args& args, std::ostream& to) {
  static std::ostream nowhere(nullptr);  // a stream without a buffer drops what it is given
  return cmdline::flagOn(args, "quiet") ? nowhere : to;
}

}  // namespace bk::commands
