/*
 * Lists and opens the entries of a zip archive held in memory. zipDirectory() finds the end record
 * from the back, follows it to the central directory and turns each record there into a ZipEntry.
 * zipOpen() takes such an entry, uses the local header only to find where the data starts, and
 * returns a stream that inflates or copies it. Sizes and the CRC come from the central directory,
 * and EntryReader checks them while the caller reads. Offsets are checked against the archive
 * before the bytes behind them are used.
 */
#include "update/zip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>

#include "update/inflate.h"

namespace bk::update {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kLocator64Signature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocator64Size = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint32_t kSaturated32 = 0xffffffff;

constexpr uint16_t kHostUnix = 3;
constexpr uint16_t kHostDarwin = 19;

// Callers have checked that the bytes are there.
uint64_t le(std::string_view s, std::size_t at, int bytes) {
  uint64_t v = 0;
  // Starts at the last byte, the most significant: the bytes 34 12 give 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
uint16_t le16(std::string_view s, std::size_t at) { return static_cast<uint16_t>(le(s, at, 2)); }
uint32_t le32(std::string_view s, std::size_t at) { return static_cast<uint32_t>(le(s, at, 4)); }
uint64_t le64(std::string_view s, std::size_t at) { return le(s, at, 8); }

Error invalid() { return Error("zip: not a valid zip file"); }

// The end-of-central-directory record, found from the back: its comment must fit the archive.
std::optional<std::size_t> findEnd(std::string_view a) {
  if (a.size() < kEndSize) return std::nullopt;
  // The comment length is a 16-bit field, so the record starts at most 22 + 65535 bytes before the
  // end of the archive.
  const std::size_t lowest = a.size() > kEndSize + 0xffff ? a.size() - kEndSize - 0xffff : 0;
  // The decrement happens inside the test, so the first i is a.size() - 22 and the loop ends at
  // `lowest` without wrapping below zero.
  for (std::size_t i = a.size() - kEndSize + 1; i-- > lowest;) {
    // The signature may also turn up inside a comment, so the comment length must fit as well.
    // Bytes after the comment are tolerated.
    if (le32(a, i) == kEndSignature && i + kEndSize + le16(a, i + 20) <= a.size()) return i;
  }
  return std::nullopt;
}

// Fills in the 64-bit values that the fixed fields leave saturated.
Status applyZip64(std::string_view extra, ZipEntry& e, bool sizeSat, bool compSat, bool offsetSat) {
  while (extra.size() >= 4) {
    const uint16_t id = le16(extra, 0);
    const std::size_t len = le16(extra, 2);
    // A malformed extra field only ends the search; it is an error just when a 64-bit value was
    // needed from it.
    if (len > extra.size() - 4) break;
    std::string_view field = extra.substr(4, len);
    if (id == kZip64Extra) {
      auto take = [&field](uint64_t& out) {
        if (field.size() < 8) return false;
        out = le64(field, 0);
        field.remove_prefix(8);
        return true;
      };
      // The extra field holds only the values whose fixed field is saturated, packed in this
      // order. With just the offset saturated, its first eight bytes are the offset, so the order
      // and the conditions must stay as they are.
      if ((sizeSat && !take(e.size)) || (compSat && !take(e.compressedSize)) ||
          (offsetSat && !take(e.headerOffset))) {
        return invalid();
      }
      return ok();
    }
    extra.remove_prefix(4 + len);
  }
  if (sizeSat || compSat || offsetSat) return invalid();
  return ok();
}

// The content of one entry, its size and CRC-32 checked as it goes.
struct EntryReader {
  std::string_view stored;             // method 0: the bytes still to give
  std::unique_ptr<Inflater> deflated;  // method 8
  uint64_t want = 0;
  uint64_t got = 0;
  uint32_t wantCrc = 0;
  uLong crc = crc32(0, nullptr, 0);

  // The caller must read until it gets 0 with a non-empty buffer, because only that last call
  // compares the total size and the CRC. Data handed out earlier is not yet verified.
  Result<std::size_t> read(std::span<unsigned char> out) {
    std::size_t n = 0;
    if (deflated) {
      auto r = deflated->read(out);
      if (!r) return r;
      n = *r;
    } else {
      n = std::min(out.size(), stored.size());
      std::copy_n(stored.data(), n, reinterpret_cast<char*>(out.data()));
      stored.remove_prefix(n);
    }
    got += n;
    // Tested on every read, so an entry that inflates beyond its recorded size stops early instead
    // of running to its end.
    if (got > want) return Error("zip: entry is longer than its recorded size");
    for (std::size_t done = 0; done < n;) {
      // zlib takes the length as a uInt, which can be narrower than size_t, so large buffers are
      // fed in steps.
      const uInt step = static_cast<uInt>(std::min<std::size_t>(n - done, UINT_MAX));
      crc = crc32(crc, out.data() + done, step);
      done += step;
    }
    if (n == 0 && !out.empty()) {
      if (got != want) return Error("zip: entry is shorter than its recorded size");
      if (crc != wantCrc) return Error("zip: checksum error");
    }
    return n;
  }
};

}  // namespace

bool ZipEntry::regular() const {
  if (name.ends_with('/')) return false;
  const uint16_t host = madeBy >> 8;
  if (host == kHostUnix || host == kHostDarwin) {
    // Unix hosts keep the file mode in the upper 16 bits: 0x81A40000 gives 0100644, whose type
    // bits are 0100000, a regular file. A symbolic link has 0120000 and is refused.
    const uint32_t type = (externalAttributes >> 16) & 0170000;
    return type == 0 || type == 0100000;  // no type recorded, or S_IFREG
  }
  return (externalAttributes & 0x10) == 0;  // the MS-DOS directory attribute
}

Result<std::vector<ZipEntry>> zipDirectory(std::string_view a) {
  const auto end = findEnd(a);
  if (!end) return invalid();
  uint64_t count = le16(a, *end + 10);
  uint64_t cdSize = le32(a, *end + 12);
  uint64_t cdOffset = le32(a, *end + 16);
  uint64_t cdLimit = *end;
  // One saturated field is enough to send the reader to the zip64 records, which then supply all
  // three values.
  if (count == 0xffff || cdSize == kSaturated32 || cdOffset == kSaturated32) {
    // The zip64 locator sits directly before the end record and holds the offset of the zip64 end
    // record.
    if (*end < kLocator64Size || le32(a, *end - kLocator64Size) != kLocator64Signature) return invalid();
    const uint64_t at = le64(a, *end - kLocator64Size + 8);
    const uint64_t before = *end - kLocator64Size;
    // The subtraction is done only after at <= before is known, so it cannot wrap.
    if (at > before || before - at < kEnd64Size || le32(a, at) != kEnd64Signature) return invalid();
    count = le64(a, at + 32);
    cdSize = le64(a, at + 40);
    cdOffset = le64(a, at + 48);
    // The directory must now end before the zip64 record, not merely before the old end record.
    cdLimit = at;
  }
  // Written as a subtraction because cdOffset + cdSize could overflow with 64-bit values.
  if (cdOffset > cdLimit || cdSize > cdLimit - cdOffset) return invalid();
  const std::string_view cd = a.substr(cdOffset, cdSize);

  std::vector<ZipEntry> entries;
  std::size_t p = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // `count` is not trusted for an allocation; each step needs 46 real bytes, so a false count
    // fails here. p never passes cd.size(), which keeps the subtraction valid.
    if (cd.size() - p < kCentralSize || le32(cd, p) != kCentralSignature) return invalid();
    ZipEntry e;
    e.madeBy = le16(cd, p + 4);
    e.flags = le16(cd, p + 8);
    e.method = le16(cd, p + 10);
    e.crc32 = le32(cd, p + 16);
    e.compressedSize = le32(cd, p + 20);
    e.size = le32(cd, p + 24);
    const std::size_t nameLen = le16(cd, p + 28);
    const std::size_t extraLen = le16(cd, p + 30);
    const std::size_t commentLen = le16(cd, p + 32);
    e.externalAttributes = le32(cd, p + 38);
    e.headerOffset = le32(cd, p + 42);
    if (cd.size() - p - kCentralSize < nameLen + extraLen + commentLen) return invalid();
    e.name.assign(cd.substr(p + kCentralSize, nameLen));
    // The saturation flags are computed before the call, since applyZip64 overwrites the very
    // fields they are taken from.
    if (Status s = applyZip64(cd.substr(p + kCentralSize + nameLen, extraLen), e, e.size == kSaturated32,
                              e.compressedSize == kSaturated32, e.headerOffset == kSaturated32);
        !s) {
      return s.error();
    }
    entries.push_back(std::move(e));
    p += kCentralSize + nameLen + extraLen + commentLen;
  }
  return entries;
}

Result<ByteStream> zipOpen(std::string_view a, const ZipEntry& e) {
  if (e.flags & 0x1) return Error("zip: encrypted entries are not supported");
  if (e.method != 0 && e.method != 8) {
    return Error("zip: unsupported compression method " + std::to_string(e.method));
  }
  if (e.headerOffset > a.size() || a.size() - e.headerOffset < kLocalSize ||
      le32(a, e.headerOffset) != kLocalSignature) {
    return invalid();
  }
  // The local header has its own name and extra lengths, and its extra field may differ from the
  // central one, so the start cannot be derived from the ZipEntry.
  const uint64_t start =
      e.headerOffset + kLocalSize + le16(a, e.headerOffset + 26) + le16(a, e.headerOffset + 28);
  if (start > a.size() || e.compressedSize > a.size() - start) return invalid();
  const std::string_view data = a.substr(start, e.compressedSize);

  // Shared ownership lets the returned stream be copied; copies share one reader and therefore one
  // position.
  auto reader = std::make_shared<EntryReader>();
  reader->want = e.size;
  reader->wantCrc = e.crc32;
  if (e.method == 8) {
    reader->deflated = std::make_unique<Inflater>(data, Inflater::Format::kRaw, "zip");
  } else {
    reader->stored = data;
  }
  return ByteStream([reader](std::span<unsigned char> out) { return reader->read(out); });
}

}  // namespace bk::update
