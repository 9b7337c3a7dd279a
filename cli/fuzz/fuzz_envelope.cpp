// Envelope decryption of arbitrary text: never crashes, and anything it opens has the size the
// text's length implies.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "encoding/base64.h"
#include "vault/envelope.h"
#include "vault/errors.h"
#include "vault_fixture.h"

// Opens the same text twice, through the one-call decrypt and through an EnvelopeKey built from
// the same key, and aborts unless both agree on success and plaintext.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto opened = vault::decrypt(fuzz::symmetricKey(), text, fuzz::envelopeBinding());
  vault::EnvelopeKey key(fuzz::symmetricKey());
  const auto again = key.decrypt(text, fuzz::envelopeBinding());
  if (opened.ok() != again.ok()) std::abort();
  if (opened.ok()) {
    const auto decoded = encoding::base64DecodedSize(text, encoding::Base64::kStandard);
    // The decoded size is tested first, so the subtraction never reads an empty result.
    if (!decoded || opened->size() != *decoded - vault::kMinEnvelopeSize || !(*opened == *again))
      std::abort();
  } else if (opened.error().message() != vault::kDecryptionFailed) {
    // Every refusal must carry this one message, so the error cannot reveal which step failed.
    std::abort();
  }
  return 0;
}
