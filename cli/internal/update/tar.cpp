/*
 * Walks a tar archive strictly forward through a byte stream, in 512-byte blocks. next() first
 * skips whatever read() left of the current entry, then parses headers until one describes a real
 * entry; long-name and pax headers met on the way are held back and applied to that entry. read()
 * hands out the entry's data and counts remaining_ down. next() relies on that count and on
 * padding_ to land on the next header, so all reading from the stream must go through these
 * methods.
 */
#include "update/tar.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace bk::update {

namespace {

constexpr std::size_t kBlock = 512;
constexpr uint64_t kMetaLimit = 1 << 20;  // long names and pax headers
// number() stops near this bound, so next() can add padding to a size without wrapping a uint64_t.
constexpr uint64_t kMaxSize = uint64_t{1} << 62;

using Block = std::array<unsigned char, kBlock>;

Error badHeader() { return Error("tar: invalid header"); }
Error truncated() { return Error("tar: unexpected end of archive"); }

std::string_view field(const Block& b, std::size_t at, std::size_t len) {
  return std::string_view(reinterpret_cast<const char*>(b.data()) + at, len);
}

// Text up to the first NUL.
std::string_view cstr(std::string_view f) { return f.substr(0, f.find('\0')); }

// An octal number padded with spaces or NULs, or GNU base-256 when the top bit is set.
std::optional<uint64_t> number(std::string_view f) {
  if (!f.empty() && (static_cast<unsigned char>(f[0]) & 0x80)) {
    if (static_cast<unsigned char>(f[0]) == 0xff) return std::nullopt;  // negative
    uint64_t v = static_cast<unsigned char>(f[0]) & 0x7f;
    for (std::size_t i = 1; i < f.size(); ++i) {
      // Tested before the shift: v is at most 2^54 here, so v << 8 stays near 2^62 and loses no
      // bits.
      if (v > (kMaxSize >> 8)) return std::nullopt;
      v = (v << 8) | static_cast<unsigned char>(f[i]);
    }
    return v;
  }
  // The explicit length 2 keeps the NUL in the set, where a plain literal would end before it.
  // "0000644\0" is trimmed to "0000644" and gives 420; a blank between digits is refused below.
  const std::size_t first = f.find_first_not_of(std::string_view(" \0", 2));
  if (first == std::string_view::npos) return 0;
  f = f.substr(first, f.find_last_not_of(std::string_view(" \0", 2)) - first + 1);
  uint64_t v = 0;
  for (const char c : f) {
    if (c < '0' || c > '7' || v > (kMaxSize >> 3)) return std::nullopt;
    v = (v << 3) | static_cast<uint64_t>(c - '0');
  }
  return v;
}

// The checksum covers the whole block with its own eight bytes counted as spaces. Some old tar
// programs summed signed chars, so either sum is accepted; the two differ only when a byte is 0x80
// or above.
bool checksumOk(const Block& b) {
  const auto want = number(field(b, 148, 8));
  if (!want) return false;
  uint64_t unsignedSum = 0;
  int64_t signedSum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const unsigned char c = (i >= 148 && i < 156) ? ' ' : b[i];
    unsignedSum += c;
    signedSum += static_cast<signed char>(c);
  }
  return *want == unsignedSum || static_cast<int64_t>(*want) == signedSum;
}

// Types whose size field describes no data of their own.
bool headerOnly(char type) { return type >= '1' && type <= '6'; }

// "LEN key=value\n" records; later keys win.
std::optional<std::map<std::string, std::string>> parsePax(std::string_view s) {
  std::map<std::string, std::string> records;
  while (!s.empty()) {
    const std::size_t space = s.find(' ');
    if (space == 0 || space == std::string_view::npos || space > 20) return std::nullopt;
    uint64_t len = 0;
    for (const char c : s.substr(0, space)) {
      if (c < '0' || c > '9') return std::nullopt;
      len = len * 10 + static_cast<uint64_t>(c - '0');
    }
    // LEN counts the whole record, with its own digits, the space and the newline. In "12
    // path=a/b\n", space is 2 and len is 12, so the record is the 8 characters from offset 3:
    // "path=a/b".
    if (len <= space + 1 || len > s.size() || s[len - 1] != '\n') return std::nullopt;
    const std::string_view record = s.substr(space + 1, len - space - 2);
    const std::size_t eq = record.find('=');
    if (eq == 0 || eq == std::string_view::npos) return std::nullopt;
    records.insert_or_assign(std::string(record.substr(0, eq)), std::string(record.substr(eq + 1)));
    s.remove_prefix(len);
  }
  return records;
}

std::optional<uint64_t> decimal(std::string_view s) {
  // Eighteen digits stay below 10^18, which is under kMaxSize, so a pax size obeys the same bound
  // as a header size.
  if (s.empty() || s.size() > 18) return std::nullopt;
  uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

}  // namespace

// Loops because the stream may give fewer bytes than asked. A result shorter than `out` means the
// stream ended, and the caller decides whether that is an error.
Result<std::size_t> TarReader::readFull(std::span<unsigned char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = in_(out.subspan(got));
    if (!n) return n;
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

// The stream cannot seek, so skipped bytes are read into a scratch block and dropped.
Status TarReader::skip(uint64_t n) {
  Block scratch;
  while (n > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<uint64_t>(n, scratch.size()));
    auto got = readFull(std::span(scratch).first(step));
    if (!got) return got.error();
    if (*got < step) return truncated();
    n -= step;
  }
  return ok();
}

Result<std::string> TarReader::readData(uint64_t size) {
  // Checked before the allocation below, so a header cannot make the reader reserve an arbitrary
  // amount of memory.
  if (size > kMetaLimit) return Error("tar: extended header is too large");
  std::string data(static_cast<std::size_t>(size), '\0');
  auto got = readFull(std::span(reinterpret_cast<unsigned char*>(data.data()), data.size()));
  if (!got) return std::move(got).error();
  if (*got < data.size()) return truncated();
  // Data is padded to a full block: size 100 skips 412 bytes. The outer modulo turns 512 into 0
  // when the size is already a multiple.
  if (Status s = skip((kBlock - size % kBlock) % kBlock); !s) return s.error();
  return data;
}

Result<std::optional<TarEntry>> TarReader::next() {
  if (Status s = skip(remaining_ + padding_); !s) return s.error();
  // Cleared before parsing, so read() gives 0 if this call finds the end or a bad header.
  remaining_ = padding_ = 0;

  // Declared outside the loop so that they survive the `continue` until the entry they describe.
  std::optional<std::string> longName;
  std::optional<std::map<std::string, std::string>> pax;
  for (;;) {
    Block b;
    auto got = readFull(b);
    if (!got) return std::move(got).error();
    // A stream that stops exactly on a block boundary is accepted as the end, even with no zero
    // blocks.
    if (*got == 0) return std::optional<TarEntry>();
    if (*got < kBlock) return truncated();
    if (std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 0; })) {
      // The end is marked by two zero blocks; one at the very end of the stream counts too.
      got = readFull(b);
      if (!got) return std::move(got).error();
      if (*got == 0 ||
          (*got == kBlock && std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 0; }))) {
        return std::optional<TarEntry>();
      }
      // A lone zero block followed by other data is an error, not an end.
      if (*got < kBlock) return truncated();
      return badHeader();
    }
    if (!checksumOk(b)) return Error("tar: header checksum mismatch");

    const auto size = number(field(b, 124, 12));
    if (!size) return badHeader();
    const char type = static_cast<char>(b[156]);
    const std::string_view magic = field(b, 257, 8);
    const bool gnu = magic == std::string_view("ustar  \0", 8);
    // The literal is in two pieces because "\000" would be read as a single octal escape.
    const bool ustar = magic == std::string_view(
                                    "ustar\0"
                                    "00",
                                    8);

    if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
      // The data of 'g' and 'K' is read only to get past it; their content is not used.
      auto data = readData(*size);
      if (!data) return std::move(data).error();
      if (type == 'x') {
        pax = parsePax(*data);
        if (!pax) return Error("tar: invalid extended header");
      } else if (type == 'L') {
        longName = std::string(cstr(*data));
      }
      continue;  // these describe the entry that follows
    }

    TarEntry e;
    e.type = type;
    e.size = *size;
    e.name = std::string(cstr(field(b, 0, 100)));
    if (ustar) {
      // star archives end the block with "tar\0" and keep a shorter prefix.
      const bool star = field(b, 508, 4) == std::string_view("tar\0", 4);
      // Long paths are split over two fields: prefix "a/b" and name "c" give "a/b/c".
      const std::string_view prefix = cstr(field(b, 345, star ? 131 : 155));
      if (!prefix.empty()) e.name = std::string(prefix) + "/" + e.name;
    }
    // Extension blocks are not counted in the size field, so they are consumed here; otherwise
    // read() would return them as data.
    if (type == 'S' && gnu) {
      // Old GNU sparse headers may be followed by extension blocks before the data.
      for (bool more = b[482] != 0; more;) {
        Block ext;
        auto n = readFull(ext);
        if (!n) return std::move(n).error();
        if (*n < kBlock) return truncated();
        more = ext[504] != 0;
      }
    }
    // Applied in rising precedence: the header's own name, then the GNU long name, then the pax
    // path.
    if (longName) e.name = *longName;
    if (pax) {
      if (auto it = pax->find("path"); it != pax->end()) e.name = it->second;
      if (auto it = pax->find("size"); it != pax->end()) {
        const auto v = decimal(it->second);
        if (!v) return Error("tar: invalid extended header");
        // Must be set before remaining_ is computed, since the pax size is the one that tells
        // where the next header starts.
        e.size = *v;
      }
      for (const auto& [key, value] : *pax) {
        if (key.starts_with("GNU.sparse.")) e.sparse = true;
      }
    }
    // e.size still reports the recorded value for header-only types, but read() gives them no
    // data.
    remaining_ = headerOnly(type) ? 0 : e.size;
    padding_ = (kBlock - remaining_ % kBlock) % kBlock;
    return std::optional<TarEntry>(std::move(e));
  }
}

Result<std::size_t> TarReader::read(std::span<unsigned char> out) {
  if (remaining_ == 0 || out.empty()) return std::size_t{0};
  const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(remaining_, out.size()));
  auto n = readFull(out.first(want));
  if (!n) return n;
  // remaining_ was not yet 0, so a short read means the archive was cut off inside this entry.
  if (*n < want) return truncated();
  remaining_ -= *n;
  return *n;
}

}  // namespace bk::update
