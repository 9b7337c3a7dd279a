#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>

#include "sys/files.h"
#include "sys/path.h"
#include "sys/win32_security.h"
#include "sys/win32_text.h"

namespace bk::sys {

const std::string_view kHowToMakeWritableOnlyByYou = "in its Properties, under Security";
const bool kRunningProgramCanBeReplaced = false;

namespace {

EntryKind kindOf(DWORD attributes) {
  // A link or junction is never looked through, like lstat.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kOther;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
  return EntryKind::kRegular;
}

bool missing(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

std::chrono::system_clock::time_point timeOf(FILETIME t) {
  // FILETIME counts 100 ns steps from 1601; the system clock counts from 1970.
  constexpr int64_t kFrom1601To1970 = 116444736000000000LL;
  const int64_t ticks = (static_cast<int64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) - kFrom1601To1970;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ticks * 100)));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

Result<EntryKind> entryKind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return kindOf(attributes);
  const DWORD err = GetLastError();
  if (missing(err)) return EntryKind::kMissing;
  return pathError(path, static_cast<int>(err));
}

Result<std::string> readRegularFile(const std::string& path, size_t limit, FileCheck check) {
  const DWORD before = GetFileAttributesW(toWide(path).c_str());
  if (before == INVALID_FILE_ATTRIBUTES) return pathError(path, static_cast<int>(GetLastError()));
  if (kindOf(before) != EntryKind::kRegular) return Error(path + " is not a regular file");

  // The link itself is opened, never its target, so what is checked below is what is read.
  const Handle file(CreateFileW(toWide(path).c_str(), GENERIC_READ | READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return pathError(path, static_cast<int>(GetLastError()));
  BY_HANDLE_FILE_INFORMATION opened{};
  if (!GetFileInformationByHandle(file.get(), &opened))
    return pathError(path, static_cast<int>(GetLastError()));
  if (GetFileType(file.get()) != FILE_TYPE_DISK || kindOf(opened.dwFileAttributes) != EntryKind::kRegular) {
    return Error(path + " changed while it was being read");
  }
  FileInfo info{.size = static_cast<uint64_t>(opened.nFileSizeHigh) << 32 | opened.nFileSizeLow};
  if (!readOwnership(file.get(), info)) return pathError(path, static_cast<int>(GetLastError()));
  if (Status s = check(info); !s) return s.error();

  std::string content;
  content.resize(static_cast<size_t>(std::min<uint64_t>(limit, std::max<uint64_t>(info.size + 1, 4096))));
  size_t got = 0;
  while (got < limit) {
    if (got == content.size()) content.resize(std::min(limit, 2 * content.size()));
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<size_t>(content.size() - got, 1u << 30));
    if (!ReadFile(file.get(), content.data() + got, want, &n, nullptr)) {
      return pathError(path, static_cast<int>(GetLastError()));
    }
    if (n == 0) break;
    got += n;
  }
  content.resize(got);
  return content;
}

Status makePrivateDirs(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ok();
    return windowsError("mkdir", path, ERROR_DIRECTORY);
  }
  size_t end = path.size();
  while (end > 0 && isPathSeparator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !isPathSeparator(path[start - 1])) --start;
  if (start > rootLength(path)) {
    if (Status s = makePrivateDirs(path.substr(0, start - 1)); !s) return s;
  }
  PrivateSecurity security;
  if (security.attributes() == nullptr) return Error("mkdir " + path + ": " + PrivateSecurity::kUnavailable);
  if (!CreateDirectoryW(toWide(path).c_str(), security.attributes())) {
    const DWORD err = GetLastError();
    const DWORD now = GetFileAttributesW(toWide(path).c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0) return ok();  // a race
    return windowsError("mkdir", path, err);
  }
  return ok();
}

Status removeFile(const std::string& path) {
  if (!DeleteFileW(toWide(path).c_str())) return windowsError("remove", path, GetLastError());
  return ok();
}

void removeIfOwnedLike(const std::string& path, const std::string& like) {
  // Both opened as themselves, never through a link, and only to read who owns them; the file is
  // then deleted through the handle that was checked, not looked up by name again.
  const auto open = [](const std::string& p, DWORD access) {
    return CreateFileW(toWide(p).c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  const Handle target(open(path, DELETE));
  const Handle reference(open(like, 0));
  BY_HANDLE_FILE_INFORMATION info{};
  if (target.valid() && reference.valid() && GetFileInformationByHandle(target.get(), &info) &&
      kindOf(info.dwFileAttributes) == EntryKind::kRegular && sameOwner(target.get(), reference.get())) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    (void)SetFileInformationByHandle(target.get(), FileDispositionInfo, &dispose, sizeof dispose);
  }
}

bool isPipe(const std::string&) { return false; }

Result<std::string> readPipe(const std::string& path, size_t) { return Error(path + " is not a pipe"); }

std::vector<DirectoryEntry> directoryEntries(const std::string& directory) {
  std::vector<DirectoryEntry> entries;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW(toWide(directory + "\\*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = toUtf8(found.cFileName);
    if (name == "." || name == "..") continue;
    entries.push_back({name, kindOf(found.dwFileAttributes), timeOf(found.ftLastWriteTime)});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

// Asking would cost as much as trying: every caller copes with a failed removal.
bool canCreateIn(const std::string&) { return true; }

Result<std::string> workingDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring buffer(size, L'\0');
  const DWORD n = GetCurrentDirectoryW(size, buffer.data());
  if (n == 0 || n >= size) return Error("getwd: " + errorText(static_cast<int>(GetLastError())));
  buffer.resize(n);
  return toUtf8(buffer);
}

std::string resolvedPath(const std::string& path) {
  const Handle file(CreateFileW(toWide(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return {};
  const DWORD size = GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) return {};
  std::wstring buffer(size, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(file.get(), buffer.data(), size, FILE_NAME_NORMALIZED);
  if (n == 0 || n >= size) return {};
  buffer.resize(n);
  // "\\?\C:\..." for a drive, "\\?\UNC\server\..." for a share.
  if (buffer.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + toUtf8(std::wstring_view(buffer).substr(8));
  if (buffer.starts_with(L"\\\\?\\")) return toUtf8(std::wstring_view(buffer).substr(4));
  return toUtf8(buffer);
}

Result<std::string> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return Error("find the running program: " + errorText(static_cast<int>(GetLastError())));
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const std::string path = toUtf8(buffer);
  const std::string resolved = resolvedPath(path);
  return resolved.empty() ? path : resolved;
}

int hardLink(const char* existing, const char* newPath) {
  return CreateHardLinkW(toWide(newPath).c_str(), toWide(existing).c_str(), nullptr)
             ? 0
             : static_cast<int>(GetLastError());
}

int moveReplacing(const char* from, const char* to) {
  // A virus scanner or an indexer may hold either file open for a moment after it was written:
  // the source in use is a sharing violation, the file replaced in use is access denied (which
  // a file one may not replace also is: that costs half a second before the error).
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(toWide(from).c_str(), toWide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return 0;
    }
    const DWORD err = GetLastError();
    const bool inUse =
        err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION || err == ERROR_ACCESS_DENIED;
    if (!inUse || attempt == 10) return static_cast<int>(err);
    Sleep(50);
  }
}

// Windows decides what runs by the file's name, not by a permission bit; but the new program gets
// the old one's access list: the temporary file it was written to grants this user alone, and an
// update of a program shared by every account (in Program Files) must leave it usable by them.
void copyExecutableMode(const std::string& like, const std::string& path) {
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(toWide(like).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool inherits =
      GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) == 0;
  std::wstring wide = toWide(path);
  (void)SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | (inherits ? UNPROTECTED_DACL_SECURITY_INFORMATION
                                                                    : PROTECTED_DACL_SECURITY_INFORMATION),
                              nullptr, nullptr, dacl, nullptr);
  LocalFree(descriptor);
}

}  // namespace bk::sys
