// Where this process loads libraries from that it, or a library it links, loads by name later.
#pragma once

#include "errors/errors.h"

namespace bk::sys {

// On Windows, from here on only the System32 folder is searched: never the program's own folder
// (the download folder a zip was unpacked in) or the current directory (a cloned repository),
// where a planted DLL would run inside the process that holds the token and keys. That covers
// our own loads of the DLLs Windows does not protect (win32_system_library.h) and libgcrypt's
// entropy gatherer's LoadLibrary of NETAPI32.DLL. Called first thing in main; nothing on POSIX.
Status restrictLibrarySearch();

}  // namespace bk::sys
