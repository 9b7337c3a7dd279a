#include "sys/dll_search.h"

namespace bk::sys {

// The dynamic loader reads only its own configuration and variables, which `run` keeps from a
// secret (LD_*); nothing to restrict here.
Status restrictLibrarySearch() { return ok(); }

}  // namespace bk::sys
