// Feeds arbitrary manifests and signatures to the release-manifest check. The first byte picks
// the mode: even, the rest is "manifest\nsignature" checked as it stands (it must never verify);
// odd, the rest is a manifest that the harness signs itself, so the reading of signed manifests
// and the choice of an archive get fuzzed too.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "encoding/base64.h"
#include "update/manifest.h"
#include "update/version.h"

namespace {

constexpr std::array<uint8_t, 32> kSeed = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

struct Key {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kSeed.data(), kSeed.size());
  std::string list;

  Key() {
    std::array<uint8_t, 32> pub;
    size_t len = pub.size();
    if (pkey == nullptr || EVP_PKEY_get_raw_public_key(pkey, pub.data(), &len) != 1) std::abort();
    list = " ," + bk::encoding::encodeBase64(pub, bk::encoding::Base64::kStandard) + " ";
  }

  std::string sign(std::string_view message) const {
    std::array<uint8_t, 64> sig;
    size_t len = sig.size();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (md == nullptr || EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pkey) != 1 ||
        EVP_DigestSign(md, sig.data(), &len, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
      std::abort();
    }
    EVP_MD_CTX_free(md);
    return bk::encoding::encodeBase64(sig, bk::encoding::Base64::kStandard) + "\n";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Key key;
  if (size == 0) return 0;
  const bool sign = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (!sign) {
    const size_t cut = rest.find('\n');
    const std::string_view manifest = rest.substr(0, cut);
    const std::string_view signature =
        cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (bk::update::verify(manifest, signature, key.list)) std::abort();  // a forged signature
    return 0;
  }

  auto m = bk::update::verify(rest, key.sign(rest), key.list);
  if (!m) return 0;
  if (!bk::update::parseVersion(m->Version)) std::abort();
  (void)bk::update::newer("2026.12.6.37", m->Version);
  for (const char* os : {"windows", "linux"}) {
    auto f = m->fileFor(os, "amd64");
    if (f && (f->Size < 1 || f->Size > 209715200 || f->SHA256.size() != 64 || f->OS != os)) std::abort();
  }
  return 0;
}
