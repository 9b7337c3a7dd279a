// Sealed-box opening of arbitrary text: never crashes, fails only with the one message, and
// anything it opens has the size the text's length implies.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "encoding/base64.h"
#include "vault/errors.h"
#include "vault/sealed_box.h"
#include "vault_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto opened = vault::open(fuzz::recipientKey(), text, fuzz::sealedBoxBinding());
  if (opened.ok()) {
    const auto decoded = encoding::base64DecodedSize(text, encoding::Base64::kStandard);
    if (!decoded || opened->size() != *decoded - 49) std::abort();
  } else if (opened.error().message() != vault::kDecryptionFailed) {
    std::abort();
  }
  return 0;
}
