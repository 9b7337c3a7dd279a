// Private-key documents: arbitrary bytes against a fixed account. Whatever unlocks must be the
// account's own keys; everything else fails with the one message. X25519 ignores the clamped bits
// of a private key, so "the same key" means the same public key, not the same 32 bytes.
#include <cstdint>
#include <cstdlib>

#include "vault/errors.h"
#include "vault/identity.h"
#include "vault_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bk;
  const vault::Identity& account = fuzz::account();
  const auto vault = vault::unlockWithPrivateKeys(
      fuzz::kUserId, {data, size},
      {account.PublicKey, account.SigningPublicKey, account.KeyBindingSignature});
  if (vault.ok()) {
    const auto& keys = fuzz::AccountKeys();
    if (vault::x25519PublicKey(vault->EncryptionKey.get()) != vault::x25519PublicKey(keys.Encryption.get())) {
      std::abort();
    }
  } else if (vault.error().message() != vault::kServerKeysDoNotMatch) {
    std::abort();
  }
  return 0;
}
