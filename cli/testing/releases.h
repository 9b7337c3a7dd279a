// Test fixtures for the update library: a release-signing key, and builders for zip and
// gzip-compressed tar archives that can be made as odd or as broken as a test needs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/curve_key.h"
#include "errors/errors.h"
#include "testing/messages.h"

namespace bk::testsupport {

// A fresh Ed25519 key pair.
class Signer {
 public:
  Signer();
  // The key pair of a fixed 32-byte seed.
  explicit Signer(std::string_view seed);
  ~Signer();
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  std::string publicKeyBase64() const;
  std::string sign(std::string_view message) const;  // standard base64 of the 64-byte signature

 private:
  crypto::PrivateKey key_;
};

std::string sha256Hex(std::string_view data);
std::string gzipped(std::string_view data);

struct ZipItem {
  std::string name;
  std::string data;
  uint16_t method = 8;       // 0 stored, 8 deflated
  uint16_t madeBy = 3 << 8;  // unix
  uint32_t externalAttributes = 0100755u << 16;
  uint16_t flags = 0;
  std::optional<uint32_t> crc32;    // the right one unless set
  std::optional<uint32_t> size;     // the right one unless set
  std::optional<std::string> body;  // the stored bytes, when not made from `data`
};

struct ZipLayout {
  std::vector<std::size_t> order;  // central directory order as item indexes; item order if empty
  bool zip64 = false;              // sizes and offsets in zip64 records
  std::string comment;
};

std::string zipArchive(const std::vector<ZipItem>& items, const ZipLayout& layout = {});

struct TarItem {
  std::string name;
  std::string data;
  char type = '0';
  std::string prefix;  // the ustar prefix field
  std::string linkName;
  std::optional<uint64_t> declaredSize;  // the data's length unless set
};

// Headers of PAX ('x') and GNU long-name ('L') kind are plain items with that type.
std::string paxRecords(const std::vector<std::pair<std::string, std::string>>& records);

// Whether a tar stream ends with its two zero blocks or stops after the last item.
enum class TarEnd { zeroBlocks, none };

// The tar stream of `items`.
std::string tarArchive(const std::vector<TarItem>& items, TarEnd end = TarEnd::zeroBlocks);

}  // namespace bk::testsupport
