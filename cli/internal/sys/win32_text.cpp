/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into Error values. Each
 * conversion calls the system twice, first to measure and then to fill. windowsError takes its
 * reason from errorText, which passes the system's UTF-16 message through toUtf8, and systemError
 * only adapts the code's type for it.
 */
#include "sys/win32_text.h"

#include "sys/errno_error.h"

namespace bk::sys {

std::wstring toWide(std::string_view text) {
  // The system call rejects a length of zero, so empty text never reaches it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The length is passed explicitly, so the view needs no terminator and none is counted in n.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // For CP_UTF8 the last two arguments must be null, or the call fails.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string errorText(int code) {
  wchar_t* buffer = nullptr;
  // The system allocates the message and stores its address in `buffer`, hence the cast; LocalFree
  // must release it once the text is copied.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? toUtf8(std::wstring_view(buffer, n)) : "error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  // One line without its final period, starting in lower case like the program's other messages.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  // A capital second letter marks an abbreviation, which stays: "Access" becomes "access", but
  // "DNS" is kept.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error systemError(std::string_view op, std::string_view path, int code) {
  return windowsError(op, path, static_cast<DWORD>(code));
}

Error windowsError(std::string_view op, std::string_view path, DWORD code) {
  std::string message;
  message.append(op).append(" ").append(path).append(": ").append(errorText(static_cast<int>(code)));
  SystemReason reason{errorText(static_cast<int>(code))};
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
    return Error(kNotFound, std::move(message)).withDetail(std::move(reason));
  return Error(std::move(message)).withDetail(std::move(reason));
}

}  // namespace bk::sys
