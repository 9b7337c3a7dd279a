#include "sys/console_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string_view>

#include "sys/win32_text.h"
#include "text/utf8.h"

namespace bk::sys {
namespace {

// A console shows what it is handed in UTF-16 whatever its code page, and shows a character
// only when all of it comes in one write. The text is gathered here and goes out at each
// flush, whole, less a character still arriving, which waits for the next write.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  int sync() override {
    const std::string_view pending(pbase(), static_cast<size_t>(pptr() - pbase()));
    const size_t whole = text::completePrefixLength(pending);
    const bool written = writeWide(toWide(pending.substr(0, whole)));
    const size_t rest = pending.size() - whole;
    std::memmove(buffer_, pbase() + whole, rest);
    setp(buffer_, buffer_ + sizeof buffer_);
    pbump(static_cast<int>(rest));
    return written ? 0 : -1;
  }

 private:
  bool writeWide(std::wstring_view text) {
    while (!text.empty()) {
      // Some consoles take only so much in one call; a surrogate pair stays together.
      size_t n = std::min<size_t>(text.size(), 8192);
      if (n < text.size() && IS_HIGH_SURROGATE(text[n - 1])) --n;
      DWORD written = 0;
      if (!WriteConsoleW(console_, text.data(), static_cast<DWORD>(n), &written, nullptr) || written == 0) {
        return false;
      }
      text.remove_prefix(written);
    }
    return true;
  }

  HANDLE console_;
  char buffer_[4096];
};

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void writeConsoleAsUtf16() {
  // Never freed: the streams are flushed while static objects are destroyed at exit.
  if (const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE); isConsole(out)) {
    std::cout.rdbuf(new ConsoleBuffer(out));
  }
  if (const HANDLE err = GetStdHandle(STD_ERROR_HANDLE); isConsole(err)) {
    auto* buffer = new ConsoleBuffer(err);
    std::cerr.rdbuf(buffer);
    std::clog.rdbuf(buffer);
  }
}

}  // namespace bk::sys
