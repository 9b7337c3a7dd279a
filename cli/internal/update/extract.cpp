/*
 * Finds the program in a release archive and returns its bytes. extract picks the zip or tar path
 * by the archive's name; both walk the entries in order, pass over those that do not match and
 * hand the chosen one to readLimited as a stream. The size an entry declares is checked before its
 * data is read, and readLimited enforces the same cap on the bytes that really arrive.
 */
#include "update/extract.h"

#include <algorithm>

#include "update/inflate.h"
#include "update/tar.h"
#include "update/zip.h"

namespace bk::update {

namespace {

constexpr std::size_t kChunk = 1 << 16;

Error tooLarge() { return Error("the binary in the update archive is too large"); }

Error missing(std::string_view archiveName, std::string_view program) {
  return Error(std::string(archiveName) + " does not contain " + std::string(program));
}

Result<std::string> fromZip(std::string_view archive, std::string_view archiveName,
                            std::string_view program) {
  auto entries = zipDirectory(archive);
  if (!entries) return std::move(entries).error();
  for (const ZipEntry& e : *entries) {
    if (e.name != program || !e.regular()) continue;
    auto stream = zipOpen(archive, e);
    if (!stream) return std::move(stream).error();
    // A false size that is too small gets past this check, so the cap is applied again while
    // reading.
    if (e.size > kProgramSizeCap) return tooLarge();
    return readLimited(*stream);
  }
  return missing(archiveName, program);
}

Result<std::string> fromTarGz(std::string_view archive, std::string_view archiveName,
                              std::string_view program) {
  Inflater gz(archive, Inflater::Format::kGzip, "gzip");
  // Nothing is unpacked ahead: each tar read pulls from `gz`, which is captured by reference and
  // must outlive `tar`.
  TarReader tar([&gz](std::span<unsigned char> out) { return gz.read(out); });
  for (;;) {
    auto next = tar.next();
    if (!next) return std::move(next).error();
    // An empty result is the end of the archive, not an error.
    if (!*next) return missing(archiveName, program);
    const TarEntry& e = **next;
    std::string_view name = e.name;
    // One prefix only: "././x" becomes "./x" and does not match.
    if (name.starts_with("./")) name.remove_prefix(2);
    // Only type "0" is a plain file here: hard links, the old empty type flag and sparse files
    // are passed over.
    if (name != program || e.type != '0' || e.sparse) continue;
    if (e.size > kProgramSizeCap) return tooLarge();
    return readLimited([&tar](std::span<unsigned char> out) { return tar.read(out); });
  }
}

}  // namespace

std::string programName(std::string_view os) { return os == "windows" ? "brindlekeep.exe" : "brindlekeep"; }

Result<std::string> readLimited(const ByteStream& in) {
  std::string out;
  for (;;) {
    // Asking for one byte beyond the cap tells a stream of exactly kProgramSizeCap bytes from a
    // longer one. Once that byte has arrived, `want` is 0 and the loop stops.
    const std::size_t want = std::min(kChunk, kProgramSizeCap + 1 - out.size());
    if (want == 0) break;
    const std::size_t had = out.size();
    out.resize(had + want);
    auto n = in(std::span(reinterpret_cast<unsigned char*>(out.data()) + had, want));
    if (!n) return std::move(n).error();
    // A read may give less than asked, so the unused tail is dropped before the next one appends.
    out.resize(had + *n);
    if (*n == 0) break;
  }
  if (out.size() > kProgramSizeCap) return tooLarge();
  return out;
}

Result<std::string> extract(std::string_view archive, std::string_view archiveName, std::string_view os) {
  const std::string program = programName(os);
  if (archiveName.ends_with(".zip")) return fromZip(archive, archiveName, program);
  return fromTarGz(archive, archiveName, program);
}

}  // namespace bk::update
