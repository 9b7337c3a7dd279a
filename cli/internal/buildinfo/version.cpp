/*
 * Keeps the version text in one static string, so a reference from version() also shows a later
 * setVersion.
 */
#include "buildinfo/version.h"

namespace bk::buildinfo {
namespace {

std::string& current() {
  static std::string text = "dev";
  return text;
}

}  // namespace

const std::string& version() { return current(); }

void setVersion(std::string text) { current() = text.empty() ? "dev" : std::move(text); }

std::string userAgent() { return "brindlekeep-cli/" + version(); }

}  // namespace bk::buildinfo
