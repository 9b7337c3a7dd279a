// The private-key reader against OpenSSL's generic PKCS#8 decoder, the reader the client used
// before: for the two curves the client uses, both accept and refuse the same structures and yield
// the same key; every other algorithm is refused.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "crypto/pkcs8.h"

namespace bk::crypto {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes tlv(uint8_t tag, const Bytes& contents) {
  Bytes out{tag, static_cast<uint8_t>(contents.size())};  // every structure here is under 128 bytes
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// These constants are whole elements, tag and length included, so they can be joined without
// another tlv call.
const Bytes kVersion = {0x02, 0x01, 0x00};
const Bytes kX25519 = {0x06, 0x03, 0x2b, 0x65, 0x6e};
const Bytes kEd25519 = {0x06, 0x03, 0x2b, 0x65, 0x70};
const Bytes kX448 = {0x06, 0x03, 0x2b, 0x65, 0x6f};
const Bytes kNullParameters = {0x05, 0x00};

// Rising bytes from 0x40, so a shifted or reordered key cannot compare equal. The first byte also
// differs from the OCTET STRING tag 0x04, which the unwrapped-key case relies on.
Bytes keyBytes(size_t n) {
  Bytes key(n);
  for (size_t i = 0; i < n; ++i) key[i] = static_cast<uint8_t>(0x40 + i);
  return key;
}

// The inner element is given ready-made so that a case can pass a malformed one, and extra lands
// after the key, where attributes belong. For a plain X25519 key the contents are 3 + 7 + 36 = 46
// bytes, 48 with the outer header.
Bytes pkcs8(const Bytes& algorithm, const Bytes& inner, const Bytes& extra = {}) {
  return tlv(0x30, concat({kVersion, tlv(0x30, algorithm), tlv(0x04, inner), extra}));
}

// The outer length is left as it was, so it promises one byte more than remains.
Bytes truncated(Bytes der) {
  der.pop_back();
  return der;
}

// The raw private key OpenSSL reads from `der`, if it reads one.
std::optional<Bytes> decodedByOpenSsl(const Bytes& der) {
  const unsigned char* p = der.data();
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  EVP_PKEY* key = nullptr;
  // d2i moves p past what it parsed, and stops without complaint before trailing bytes; comparing
  // p with the end is what refuses them.
  if (info != nullptr && p == der.data() + der.size()) key = EVP_PKCS82PKEY(info);
  std::optional<Bytes> raw;
  size_t length = 0;
  // The first call, with no buffer, only reports the length; the second fills the buffer of that
  // size.
  if (key != nullptr && EVP_PKEY_get_raw_private_key(key, nullptr, &length) == 1) {
    raw.emplace(length);
    if (EVP_PKEY_get_raw_private_key(key, raw->data(), &length) != 1) raw.reset();
  }
  // Both free functions accept null, so refused input needs no separate path.
  EVP_PKEY_free(key);
  PKCS8_PRIV_KEY_INFO_free(info);
  // Refused structures leave entries in OpenSSL's error queue, which would otherwise carry over
  // into later cases and the closing check.
  ERR_clear_error();
  return raw;
}

TEST(Pkcs8, ReadsWhatOpenSslsDecoderReads) {
  const Bytes key = keyBytes(32);
  // One attribute: a one-byte object identifier and a SET holding a NULL.
  const Bytes attributes = tlv(0xa0, tlv(0x30, concat({{0x06, 0x01, 0x01}, tlv(0x31, {0x05, 0x00})})));
  const struct {
    const char* name;
    Bytes der;
    bool accepted;
    // Differs from accepted only for X448, which OpenSSL supports and parsePkcs8 refuses.
    bool openSslAccepts;
  } cases[] = {
      {"X25519", pkcs8(kX25519, tlv(0x04, key)), true, true},
      {"Ed25519", pkcs8(kEd25519, tlv(0x04, key)), true, true},
      {"with attributes", pkcs8(kEd25519, tlv(0x04, key), attributes), true, true},
      {"NULL parameters", pkcs8(concat({kX25519, kNullParameters}), tlv(0x04, key)), false, false},
      {"another curve", pkcs8(kX448, tlv(0x04, keyBytes(56))), false, true},
      {"31-byte key", pkcs8(kX25519, tlv(0x04, keyBytes(31))), false, false},
      {"33-byte key", pkcs8(kX25519, tlv(0x04, keyBytes(33))), false, false},
      {"key not wrapped in an OCTET STRING", pkcs8(kX25519, key), false, false},
      {"inner INTEGER", pkcs8(kX25519, tlv(0x02, key)), false, false},
      {"bytes after the structure", concat({pkcs8(kX25519, tlv(0x04, key)), {0x00}}), false, false},
      {"truncated", truncated(pkcs8(kX25519, tlv(0x04, key))), false, false},
      {"empty", {}, false, false},
      {"version 1", tlv(0x30, concat({{0x02, 0x01, 0x01}, tlv(0x30, kX25519), tlv(0x04, tlv(0x04, key))})),
       true, true},
      {"version padded with a zero",
       tlv(0x30, concat({{0x02, 0x02, 0x00, 0x00}, tlv(0x30, kX25519), tlv(0x04, tlv(0x04, key))})), false,
       false},
      {"public key after the private one", pkcs8(kEd25519, tlv(0x04, key), tlv(0x81, concat({{0x00}, key}))),
       false, false},
      {"attributes not a SET of attributes", pkcs8(kEd25519, tlv(0x04, key), tlv(0xa0, {0x05, 0x00})), false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PrivateKey ours = parsePkcs8(c.der);
    EXPECT_EQ(static_cast<bool>(ours), c.accepted);
    const std::optional<Bytes> theirs = decodedByOpenSsl(c.der);
    EXPECT_EQ(theirs.has_value(), c.openSslAccepts);
    // Leaves before the key comparisons, which also matters for X448: OpenSSL returns its 56-byte
    // key there, not the 32-byte one. Every accepted case wraps the same key, so one expected
    // value serves them all.
    if (!ours) continue;
    const SecretBytes raw = rawPrivateKey(ours.get());
    EXPECT_EQ(Bytes(raw.data(), raw.data() + raw.size()), key);
    EXPECT_EQ(theirs, key);
  }
  EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
}  // namespace bk::crypto
