/*
 * Turns an errno value into an Error whose message reads "op path: reason" and which carries the
 * bare reason as a SystemReason detail. onPath later reads that detail to rebuild the message
 * around the path the user named.
 */
#include "sys/errno_error.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace bk::sys {

std::string errnoText(int errnum) {
  // Known numbers give a static text in every C library, so this is safe on any thread.
  const char* desc = std::strerror(errnum);
  std::string text = desc != nullptr ? desc : "errno " + std::to_string(errnum);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error errnoError(std::string_view op, std::string_view path, int errnum) {
  std::string message;
  message.append(op).append(" ").append(path).append(": ").append(errnoText(errnum));
  SystemReason reason{errnoText(errnum)};
  // ENOENT alone gets the identity; it must be chosen here because onPath copies it from the
  // error.
  if (errnum == ENOENT) return Error(kNotFound, std::move(message)).withDetail(std::move(reason));
  return Error(std::move(message)).withDetail(std::move(reason));
}

Error onPath(std::string_view path, const Error& error) {
  const SystemReason* reason = error.as<SystemReason>();
  if (reason == nullptr) return error;
  std::string message = std::string(path) + ": " + reason->text;
  return error.is(kNotFound) ? Error(kNotFound, std::move(message)) : Error(std::move(message));
}

// The empty operation never shows, since onPath keeps just the reason: ENOENT for "a.txt" gives
// "a.txt: no such file or directory".
Error pathError(std::string_view path, int code) { return onPath(path, systemError({}, path, code)); }

}  // namespace bk::sys
