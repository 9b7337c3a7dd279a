#include "app/update_check.h"

namespace bk::app {

Finisher startUpdateCheck(std::string_view, const Args&, std::ostream&) {
  // The release check arrives with the update library.
  return [] {};
}

}  // namespace bk::app
