/*
 * Creates temporary files on Windows that only the current user may open, and removes them again.
 * The access list is prepared first and goes in with the creating call, so the file never exists
 * with wider access. A new handle is then wrapped in a C descriptor, which owns it from there on.
 * Taken names lead to another try with fresh random bits.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "sys/temporary_file.h"
#include "sys/win32_security.h"
#include "sys/win32_system_library.h"
#include "sys/win32_text.h"

namespace bk::sys {
namespace system32 {
BK_SYSTEM32_FUNCTION(L"bcrypt.dll", BCryptGenRandom,
                     static_cast<NTSTATUS>(0xC0000135L))  // STATUS_DLL_NOT_FOUND
}  // namespace system32

Result<TemporaryFile> TemporaryFile::create(const std::string& directory, std::string_view pattern,
                                            RandomPart random) {
  Result<NamePattern> names = namePattern(directory, pattern);
  if (!names) return std::move(names).error();
  PrivateSecurity security;
  // Null attributes would make CreateFileW apply the default access list, so creation is refused
  // instead.
  if (security.attributes() == nullptr) {
    return Error("create a file in " + directory + ": " + PrivateSecurity::kUnavailable);
  }
  for (int attempt = 0;; ++attempt) {
    uint64_t bits = 0;
    if (system32::BCryptGenRandom(nullptr, reinterpret_cast<unsigned char*>(&bits), sizeof bits,
                                  BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
      return Error("could not name a temporary file: no random numbers");
    }
    std::string name = names->with(bits, random);
    // CREATE_NEW never opens what is there already, a link included.
    const HANDLE handle = CreateFileW(toWide(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      // On success the descriptor owns the handle, and closing it closes both. _O_BINARY keeps
      // "\n" from being written as "\r\n".
      const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
      if (fd < 0) {
        // The handle is still ours when no descriptor was made. It has to be closed first: it was
        // opened without FILE_SHARE_DELETE, so deleting would fail while it is open.
        CloseHandle(handle);
        DeleteFileW(toWide(name).c_str());
        return Error("open " + name + ": too many open files");
      }
      return TemporaryFile(std::move(name), Fd(fd));
    }
    const DWORD err = GetLastError();
    // Anything but a taken name is final, as is the 10001st try.
    if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 10000) {
      return windowsError("open", name, err);
    }
  }
}

// The order matters here as in create(): an open handle that doesn't share deletion would make
// DeleteFileW fail.
TemporaryFile::~TemporaryFile() {
  fd_.reset();  // closed before it is removed
  if (!path_.empty()) DeleteFileW(toWide(path_).c_str());
}

}  // namespace bk::sys
