/*
 * Narrows the process-wide DLL search path to System32 and turns a failed call into an Error.
 */
#include <windows.h>

#include "sys/dll_search.h"
#include "sys/errno_error.h"

namespace bk::sys {

Status restrictLibrarySearch() {
  if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return Error("could not keep DLLs to the system folder: " + errorText(static_cast<int>(GetLastError())));
  }
  return ok();
}

}  // namespace bk::sys
