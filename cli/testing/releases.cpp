/*
 * Builds signed-release fixtures in memory: Ed25519 signatures, SHA-256 digests and gzip, zip and
 * tar bytes. The archive builders write headers field by field into a growing string, so a test
 * can override single values and get an inconsistent archive. zipArchive appends the local entries
 * first while it collects their directory records, then adds the directory and the end records,
 * which need the offsets reached by then. A failure in zlib's deflate or in making a key aborts
 * the process.
 */
#include "testing/releases.h"

#include <zlib.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/sha256.h"
#include "devserver/forge/forge.h"
#include "encoding/base64.h"
#include "encoding/hex.h"

namespace bk::testsupport {

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fixture failed: %s\n", what);
    std::abort();
  }
}

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04, which begin with "PK".
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xffff));
  put16(out, static_cast<uint16_t>(v >> 16));
}

std::string deflateRaw(std::string_view data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without zlib header or trailer, since zip
  // keeps the checksum and sizes in its own headers.
  check(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK,
        "deflateInit2");
  // Room for the worst case lets one Z_FINISH call reach Z_STREAM_END; the string is cut to
  // total_out afterwards.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  check(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Zero-padded octal in len - 1 digits and a NUL; a value too wide keeps its leading digits.
void octal(char* field, std::size_t len, uint64_t v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v, 8).ptr;
  std::string text(digits, end);
  // With len 8 and v 0755, "755" becomes "0000755", and the NUL takes the eighth byte.
  if (text.size() < len - 1) text.insert(0, len - 1 - text.size(), '0');
  std::memcpy(field, text.data(), len - 1);
  field[len - 1] = '\0';
}

}  // namespace

Signer::Signer() : key_(devserver::newEd25519Key()) { check(key_ != nullptr, "keygen"); }

Signer::Signer(std::string_view seed)
    : key_(devserver::ed25519KeyFromSeed(
          std::span(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()))) {
  check(key_ != nullptr, "key from seed");
}

Signer::~Signer() = default;

std::string Signer::publicKeyBase64() const {
  return encoding::encodeBase64(devserver::publicKeyOf(key_.get()), encoding::Base64::kStandard);
}

std::string Signer::sign(std::string_view message) const {
  const std::vector<uint8_t> signature = devserver::ed25519Sign(
      key_.get(), std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
  return encoding::encodeBase64(signature, encoding::Base64::kStandard);
}

std::string sha256Hex(std::string_view data) { return encoding::encodeHex(crypto::sha256(data)); }

std::string gzipped(std::string_view data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer.
  check(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK,
        "gzip init");
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  check(deflate(&z, Z_FINISH) == Z_STREAM_END, "gzip");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zipArchive(const std::vector<ZipItem>& items, const ZipLayout& layout) {
  std::string out;
  std::vector<std::string> records;
  for (const ZipItem& item : items) {
    // An explicit body wins over the method. The checksum and size below still describe `data`, so
    // a body that doesn't match it gives a contradictory entry.
    const std::string body = item.body ? *item.body : item.method == 8 ? deflateRaw(item.data) : item.data;
    const uint32_t crc = item.crc32.value_or(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size()))));
    const uint32_t size = item.size.value_or(static_cast<uint32_t>(item.data.size()));
    // Taken before the local header is appended, because the directory record must point at that
    // header's start.
    const uint32_t offset = static_cast<uint32_t>(out.size());

    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, item.flags);
    put16(out, item.method);
    put32(out, 0);  // time and date
    put32(out, crc);
    put32(out, static_cast<uint32_t>(body.size()));
    put32(out, size);
    put16(out, static_cast<uint16_t>(item.name.size()));
    put16(out, 0);
    out += item.name;
    out += body;

    std::string extra;
    if (layout.zip64) {
      // The zip64 extra field: three 8-byte values make 24 bytes, in the fixed order size,
      // compressed size, offset. Only the directory record carries it; the local header keeps its
      // 32-bit sizes.
      put16(extra, 0x0001);
      put16(extra, 24);
      for (uint64_t v : {uint64_t{size}, uint64_t{body.size()}, uint64_t{offset}}) {
        put32(extra, static_cast<uint32_t>(v));
        put32(extra, static_cast<uint32_t>(v >> 32));
      }
    }
    // A saturated 32-bit field sends the reader to the zip64 value instead.
    const uint32_t sat = 0xffffffff;
    std::string r;
    put32(r, 0x02014b50);
    put16(r, item.madeBy | 20);
    put16(r, layout.zip64 ? 45 : 20);
    put16(r, item.flags);
    put16(r, item.method);
    put32(r, 0);
    put32(r, crc);
    put32(r, layout.zip64 ? sat : static_cast<uint32_t>(body.size()));
    put32(r, layout.zip64 ? sat : size);
    put16(r, static_cast<uint16_t>(item.name.size()));
    put16(r, static_cast<uint16_t>(extra.size()));
    put16(r, 0);  // comment
    put16(r, 0);  // disk
    put16(r, 0);  // internal attributes
    put32(r, item.externalAttributes);
    put32(r, layout.zip64 ? sat : offset);
    r += item.name;
    r += extra;
    records.push_back(std::move(r));
  }
  std::string central;
  if (layout.order.empty()) {
    for (const std::string& r : records) central += r;
  } else {
    for (std::size_t i : layout.order) central += records.at(i);
  }
  // The count follows the directory, not the items: three items with order {2, 0} give a count of
  // 2, while all three local entries stay in the stream. An index out of range throws in at()
  // above.
  const uint64_t count = layout.order.empty() ? items.size() : layout.order.size();
  const uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out += central;
  if (layout.zip64) {
    // The locator written after this record needs its start.
    const uint32_t end64 = static_cast<uint32_t>(out.size());
    put32(out, 0x06064b50);
    put32(out, 44);  // size of the rest of the record
    put32(out, 0);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    for (uint64_t v : {count, count, uint64_t{central.size()}, uint64_t{cdOffset}}) {
      put32(out, static_cast<uint32_t>(v));
      put32(out, static_cast<uint32_t>(v >> 32));
    }
    put32(out, 0x07064b50);
    put32(out, 0);
    put32(out, end64);
    put32(out, 0);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, layout.zip64 ? 0xffff : static_cast<uint16_t>(count));
  put16(out, layout.zip64 ? 0xffff : static_cast<uint16_t>(count));
  put32(out, layout.zip64 ? 0xffffffff : static_cast<uint32_t>(central.size()));
  put32(out, layout.zip64 ? 0xffffffff : cdOffset);
  put16(out, static_cast<uint16_t>(layout.comment.size()));
  out += layout.comment;
  return out;
}

std::string paxRecords(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string out;
  for (const auto& [key, value] : records) {
    const std::size_t body = 1 + key.size() + 1 + value.size() + 1;  // " k=v\n"
    // The length prefix counts its own digits. For path=abc, body is 10; 11 fails because 2 + 10
    // is 12, and 12 holds, giving "12 path=abc\n".
    std::size_t len = body + 1;
    while (std::to_string(len).size() + body != len) ++len;
    out += std::to_string(len) + " " + key + "=" + value + "\n";
  }
  return out;
}

std::string tarArchive(const std::vector<TarItem>& items, TarEnd end) {
  std::string out;
  for (const TarItem& item : items) {
    char h[512] = {};
    std::memcpy(h, item.name.data(), std::min<std::size_t>(item.name.size(), 100));
    octal(h + 100, 8, 0755);
    octal(h + 108, 8, 0);
    octal(h + 116, 8, 0);
    // A declared size changes only the header; the data is still written whole and padded by its
    // real length.
    octal(h + 124, 12, item.declaredSize.value_or(item.data.size()));
    octal(h + 136, 12, 0);
    h[156] = item.type;
    std::memcpy(h + 157, item.linkName.data(), std::min<std::size_t>(item.linkName.size(), 100));
    // The literal is split so that the NUL and the version "00" aren't read as one octal escape.
    std::memcpy(h + 257,
                "ustar\0"
                "00",
                8);
    std::memcpy(h + 345, item.prefix.data(), std::min<std::size_t>(item.prefix.size(), 155));
    // The checksum is summed with its own field as spaces, so this comes after every other field
    // is set. Six digits and a NUL then replace seven of them, leaving the last space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    octal(h + 148, 7, sum);
    out.append(h, sizeof h);
    out += item.data;
    // Pads to a full block: 600 bytes get 424 more, and the outer modulo adds none to 512.
    out.append((512 - item.data.size() % 512) % 512, '\0');
  }
  if (end == TarEnd::zeroBlocks) out.append(1024, '\0');
  return out;
}

}  // namespace bk::testsupport
