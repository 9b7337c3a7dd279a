// Feeds arbitrary texts to the reader of the release tool's private key file. A text it accepts
// must be written back by the tool in a form that reads as the same key.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "release/key_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = bk::release::parseKeyFile(text);
  if (!key) return 0;
  const std::string written = bk::release::keyFileText(key->get());
  auto again = bk::release::parseKeyFile(written);
  bk::fuzz::check(again && bk::release::publicKeyText(again->get()) == bk::release::publicKeyText(key->get()),
                  "a key file the reader accepts is not read back the same once written");
  return 0;
}
