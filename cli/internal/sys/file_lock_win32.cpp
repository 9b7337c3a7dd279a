/*
 * Opens the lock file with a private security descriptor, wraps the handle in a C runtime
 * descriptor so that Fd can own it, then polls for the lock every 10 ms until the deadline.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>

#include <thread>

#include "sys/file_lock.h"
#include "sys/win32_security.h"
#include "sys/win32_text.h"

namespace bk::sys {

Result<FileLock> FileLock::acquire(const std::string& path, std::chrono::milliseconds patience) {
  PrivateSecurity security;
  if (security.attributes() == nullptr) return Error("open " + path + ": " + PrivateSecurity::kUnavailable);
  const HANDLE handle =
      CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security.attributes(), OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windowsError("open", path, GetLastError());
  // On success the descriptor takes over the handle, and closing fd closes both. On failure the
  // handle is still ours, so it is closed by hand below.
  Fd fd(_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY));
  if (!fd.valid()) {
    CloseHandle(handle);
    return Error("open " + path + ": too many open files");
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (true) {
    // The zeroed OVERLAPPED means offset 0: everyone contends for that one byte, which may be
    // locked even in an empty file.
    OVERLAPPED whole{};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) break;
    if (const DWORD err = GetLastError(); err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) {
      return windowsError("lock", path, err);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error("another brindlekeep is still using " + path + ": try again in a moment");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return FileLock(std::move(fd));
}

}  // namespace bk::sys
