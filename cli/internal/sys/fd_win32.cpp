/*
 * Writes and flushes through the Windows handle beneath the C runtime descriptor, so both report
 * system error codes.
 */
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "sys/fd.h"

namespace bk::sys {
namespace {

// The handle is only borrowed: the descriptor still owns it, so it must not be passed to
// CloseHandle.
HANDLE handleOf(const Fd& fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd.get())); }

}  // namespace

int Fd::close() {
  if (fd_ < 0) return 0;
  return ::_close(std::exchange(fd_, -1));
}

int writeAll(const Fd& fd, std::string_view data) {
  const HANDLE handle = handleOf(fd);
  while (!data.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, hence at most 1 GiB a call.
    const auto chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    if (!WriteFile(handle, data.data(), chunk, &written, nullptr)) return static_cast<int>(GetLastError());
    data.remove_prefix(written);
  }
  return 0;
}

int syncToDisk(const Fd& fd) { return FlushFileBuffers(handleOf(fd)) ? 0 : static_cast<int>(GetLastError()); }

}  // namespace bk::sys
