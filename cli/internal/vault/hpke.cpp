/*
 * Opens one HPKE message with the recipient's private key. In open, decap turns the encapsulated
 * key into a shared secret, keySchedule turns that secret and the info into a key and nonce, and
 * AES-GCM checks and decrypts the ciphertext. The derivations go through labeledExtract and
 * labeledExpand, which mix in the version label and a suite id, so the KEM and the key schedule
 * stay separate. Bad input gives nullopt, while a failed expansion stops the program.
 */
#include "vault/hpke.h"

#include <string_view>

#include "vault/errors.h"

namespace bk::vault::hpke {
namespace {

constexpr std::string_view kVersionLabel = "HPKE-v1";

// High byte first: 0x0020 is written as 0x00, 0x20.
void appendU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> kemSuiteId() {
  std::vector<uint8_t> id = {'K', 'E', 'M'};
  appendU16(id, kKemX25519Sha256);
  return id;
}

// For AES-256-GCM this is "HPKE" followed by 00 20 00 01 00 02, ten bytes in all.
std::vector<uint8_t> hpkeSuiteId(uint16_t aead_id) {
  std::vector<uint8_t> id = {'H', 'P', 'K', 'E'};
  appendU16(id, kKemX25519Sha256);
  appendU16(id, kKdfSha256);
  appendU16(id, aead_id);
  return id;
}

// The labeled ikm and info hold secrets (the DH output, the PRKs' inputs), so they are wiped too.
SecretBytes labeledExtract(std::span<const uint8_t> suite_id, std::span<const uint8_t> salt,
                           std::string_view label, std::span<const uint8_t> ikm) {
  // The loop below writes through a raw pointer, so this sum must cover every part in its list or
  // the copy runs past the end.
  SecretBytes labeled(kVersionLabel.size() + suite_id.size() + label.size() + ikm.size());
  uint8_t* p = labeled.data();
  for (auto part : {asBytes(kVersionLabel), suite_id, asBytes(label), ikm}) {
    std::copy(part.begin(), part.end(), p);
    p += part.size();
  }
  return hkdfExtract(salt, labeled);
}

SecretBytes labeledExpand(std::span<const uint8_t> suite_id, std::span<const uint8_t> prk,
                          std::string_view label, std::span<const uint8_t> info, size_t size) {
  std::vector<uint8_t> labeled;
  labeled.reserve(2 + kVersionLabel.size() + suite_id.size() + label.size() + info.size());
  // The output length is part of the expanded info, so asking for another length gives unrelated
  // bytes and not a longer or shorter cut of the same ones. It must fit in 16 bits.
  appendU16(labeled, static_cast<uint16_t>(size));
  append(labeled, asBytes(kVersionLabel));
  append(labeled, suite_id);
  append(labeled, asBytes(label));
  append(labeled, info);
  std::optional<SecretBytes> out = hkdfExpand(prk, labeled, size);
  if (!out) programmingError("vault: HPKE key derivation failed");
  return std::move(*out);
}

}  // namespace

SecretBytes extractAndExpand(std::span<const uint8_t> dh, std::span<const uint8_t> kem_context) {
  const std::vector<uint8_t> suite = kemSuiteId();
  const SecretBytes eae_prk = labeledExtract(suite, {}, "eae_prk", dh);
  return labeledExpand(suite, eae_prk, "shared_secret", kem_context, 32);
}

std::optional<SecretBytes> decap(const CurveKey* recipient, std::span<const uint8_t> enc) {
  if (enc.size() != kEncSize || !isX25519(recipient)) return std::nullopt;
  SecretBytes dh(32);
  if (!x25519(recipient, enc, std::span<uint8_t, 32>(dh.data(), 32))) return std::nullopt;
  const PublicKeyBytes pkR = x25519PublicKey(recipient);
  // The order is enc, then the recipient's public key, 64 bytes together. The sender hashes the
  // same bytes, so any change here gives another shared secret.
  std::vector<uint8_t> kem_context(enc.begin(), enc.end());
  append(kem_context, pkR);
  return extractAndExpand(dh, kem_context);
}

Context keySchedule(uint16_t aead_id, size_t key_size, std::span<const uint8_t> shared_secret,
                    std::span<const uint8_t> info) {
  const std::vector<uint8_t> suite = hpkeSuiteId(aead_id);
  Context c;
  const SecretBytes psk_id_hash = labeledExtract(suite, {}, "psk_id_hash", {});
  const SecretBytes info_hash = labeledExtract(suite, {}, "info_hash", info);
  // The context is 1 + 32 + 32 = 65 bytes, and the three expansions below all use it.
  c.key_schedule_context.push_back(0x00);  // mode_base
  append(c.key_schedule_context, psk_id_hash);
  append(c.key_schedule_context, info_hash);
  // The shared secret goes in as the salt and the empty psk as the key material; swapping them
  // would derive different keys.
  c.secret = labeledExtract(suite, shared_secret, "secret", {});  // psk is empty in base mode
  c.key = labeledExpand(suite, c.secret, "key", c.key_schedule_context, key_size);
  const SecretBytes nonce = labeledExpand(suite, c.secret, "base_nonce", c.key_schedule_context, kNonceSize);
  std::copy(nonce.data(), nonce.data() + kNonceSize, c.base_nonce.begin());
  c.exporter_secret = labeledExpand(suite, c.secret, "exp", c.key_schedule_context, 32);
  return c;
}

std::optional<SecretBytes> open(const CurveKey* recipient, std::span<const uint8_t> enc,
                                std::span<const uint8_t> info, std::span<const uint8_t> aad,
                                std::span<const uint8_t> ciphertext) {
  // This must come before the subtraction below, which is unsigned and would wrap for a ciphertext
  // shorter than the 16-byte tag. Exactly 16 bytes is allowed and means an empty plaintext.
  if (ciphertext.size() < AesGcm::kTagSize) return std::nullopt;
  std::optional<SecretBytes> shared = decap(recipient, enc);
  if (!shared) return std::nullopt;
  const Context ctx = keySchedule(kAeadAes256Gcm, kKeySize, *shared, info);
  AesGcm gcm;
  gcm.setKey(ctx.key);
  // Sequence number 0: the nonce is the base nonce itself.
  SecretBytes plaintext(ciphertext.size() - AesGcm::kTagSize);
  if (!gcm.open(ctx.base_nonce, aad, ciphertext, plaintext.span())) return std::nullopt;
  return plaintext;
}

}  // namespace bk::vault::hpke
