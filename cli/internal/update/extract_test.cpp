/*
 * Builds small zip and tar.gz archives in memory, runs extract on them and compares the result
 * with an exact string. outcome folds success and failure into one string, so a table row needs
 * only an archive and the text expected from it. Both formats are tested along the same lines:
 * entries that are taken, entries that are passed over, and damaged archives with the message for
 * each. The last tests drive readLimited directly with made-up streams, to reach the size cap and
 * a failing read without an archive.
 */
#include "update/extract.h"
#include "testing/messages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/releases.h"

// The cases below name only the fields they change; g++ 12 warns about the ones left to their
// defaults even in designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace bk::update {
namespace {

using testsupport::gzipped;
using testsupport::messageOf;
using testsupport::paxRecords;
using testsupport::tarArchive;
using testsupport::TarEnd;
using testsupport::TarItem;
using testsupport::zipArchive;
using testsupport::ZipItem;
using testsupport::ZipLayout;

// Only the ".zip" ending steers extract; the rest of the name matters just because it comes back
// in the "does not contain" message.
constexpr std::string_view kZipName = "brindlekeep_linux_amd64.zip";
// Any name without the ".zip" ending takes the tar path.
constexpr std::string_view kTarName = "brindlekeep_linux_amd64.tar.gz";
const std::string kProgram = "#!/bin/sh\necho new\n";

// What Extract made of an archive: the program's bytes, or the error's message.
std::string outcome(std::string_view archive, std::string_view name, std::string_view os = "linux") {
  auto r = extract(archive, name, os);
  // The prefixes keep the two results apart: an empty program is "bytes:", which no error can
  // equal.
  return r ? "bytes:" + *r : "error:" + r.error().message();
}

// Must stay below kProgram: objects in one file are initialised in the order they are defined, and
// this one copies its text.
const std::string kFound = "bytes:" + kProgram;
// Names the program without ".exe", since outcome asks for "linux" unless told otherwise.
const std::string kZipMissing = "error:brindlekeep_linux_amd64.zip does not contain brindlekeep";
const std::string kTarMissing = "error:brindlekeep_linux_amd64.tar.gz does not contain brindlekeep";

// Zip

TEST(ExtractZip, TakesTheProgramStoredOrDeflated) {
  EXPECT_EQ(outcome(zipArchive({{.name = "brindlekeep", .data = kProgram}}), kZipName), kFound);
  // Method 0 stores the data without compression, so this entry needs no inflating.
  EXPECT_EQ(outcome(zipArchive({{.name = "brindlekeep", .data = kProgram, .method = 0}}), kZipName), kFound);
  // An entry with another name comes first and must be stepped over.
  EXPECT_EQ(outcome(zipArchive(
                        {{.name = "README.md", .data = "readme"}, {.name = "brindlekeep", .data = kProgram}}),
                    kZipName),
            kFound);
  // An empty program file is a success, not a missing one: the first read gives 0 bytes and
  // readLimited returns an empty string.
  EXPECT_EQ(outcome(zipArchive({{.name = "brindlekeep", .data = ""}}), kZipName), "bytes:");
  EXPECT_EQ(outcome(zipArchive({{.name = "brindlekeep", .data = kProgram}}, {.zip64 = true}), kZipName),
            kFound);
  // An archive comment follows the end record, so that record no longer sits at a fixed distance
  // from the end of the file.
  EXPECT_EQ(
      outcome(zipArchive({{.name = "brindlekeep", .data = kProgram}}, {.comment = "release 1.2"}), kZipName),
      kFound);
}

TEST(ExtractZip, PicksTheProgramNameByOperatingSystem) {
  // Both names are present, so a wrong choice shows up as the other file's contents and not as a
  // missing entry.
  const std::string both =
      zipArchive({{.name = "brindlekeep", .data = "unix"}, {.name = "brindlekeep.exe", .data = "win"}});
  EXPECT_EQ(outcome(both, "brindlekeep_windows_amd64.zip", "windows"), "bytes:win");
  // The operating system argument alone decides the program's name; the archive's name plays no
  // part in it.
  EXPECT_EQ(outcome(both, "brindlekeep_darwin_arm64.zip", "darwin"), "bytes:unix");
  EXPECT_EQ(outcome(zipArchive({{.name = "brindlekeep", .data = kProgram}}), "brindlekeep_windows_amd64.zip",
                    "windows"),
            "error:brindlekeep_windows_amd64.zip does not contain brindlekeep.exe");
}

TEST(ExtractZip, TakesOnlyARegularEntryOfTheExactNameAtTheTop) {
  // The high byte of this field names the system that made the entry, and with it how the external
  // attributes are read. Unix and darwin keep the file mode in the upper 16 bits, hence the shifts
  // by 16 below, while dos and ntfs keep attribute bits at the bottom, where 0x10 marks a
  // directory.
  const uint16_t darwin = 19 << 8, dos = 0, ntfs = 10 << 8;  // unix is the fixture default
  const struct {
    const char* what;
    ZipItem item;
  } notTaken[] = {
      {"unix directory", {.name = "brindlekeep", .data = "", .externalAttributes = 040755u << 16}},
      {"unix symbolic link",
       {.name = "brindlekeep", .data = "/bin/sh", .externalAttributes = 0120777u << 16}},
      {"darwin symbolic link",
       {.name = "brindlekeep", .data = "/bin/sh", .madeBy = darwin, .externalAttributes = 0120777u << 16}},
      {"unix named pipe", {.name = "brindlekeep", .data = "", .externalAttributes = 010644u << 16}},
      {"unix character device", {.name = "brindlekeep", .data = "", .externalAttributes = 020644u << 16}},
      {"unix socket", {.name = "brindlekeep", .data = "", .externalAttributes = 0140755u << 16}},
      {"unix block device", {.name = "brindlekeep", .data = "", .externalAttributes = 060644u << 16}},
      {"dos directory", {.name = "brindlekeep", .data = "", .madeBy = dos, .externalAttributes = 0x10}},
      {"ntfs directory", {.name = "brindlekeep", .data = "", .madeBy = ntfs, .externalAttributes = 0x10}},
      {"directory by its name", {.name = "brindlekeep/", .data = "", .externalAttributes = 0}},
      {"inside a folder", {.name = "bin/brindlekeep", .data = kProgram}},
      {"dot-slash prefix", {.name = "./brindlekeep", .data = kProgram}},
      {"backslash folder", {.name = "bin\\brindlekeep", .data = kProgram}},
      {"other case", {.name = "Brindlekeep", .data = kProgram}},
      {"extension", {.name = "brindlekeep.exe", .data = kProgram}},
      {"trailing space", {.name = "brindlekeep ", .data = kProgram}},
  };
  for (const auto& c : notTaken) {
    // Alone in the archive, the entry has to lead to the "does not contain" message, as if it were
    // not there.
    EXPECT_EQ(outcome(zipArchive({c.item}), kZipName), kZipMissing) << c.what;
    // With a good entry behind it, the search must go on past the odd one instead of giving up at
    // the first matching name.
    const std::string later = zipArchive({c.item, {.name = "brindlekeep", .data = kProgram}});
    EXPECT_EQ(outcome(later, kZipName), kFound) << c.what << ", then a regular entry";
  }

  // The counterpart of the table above: a mode of 0 carries no file type and still counts as a
  // regular file, and the archive and read-only bits do not stand in the way.
  const struct {
    const char* what;
    ZipItem item;
  } taken[] = {
      {"unix regular file", {.name = "brindlekeep", .data = kProgram}},
      {"unix entry without a type", {.name = "brindlekeep", .data = kProgram, .externalAttributes = 0}},
      {"dos file with the archive bit",
       {.name = "brindlekeep", .data = kProgram, .madeBy = dos, .externalAttributes = 0x20}},
      {"ntfs read-only file",
       {.name = "brindlekeep", .data = kProgram, .madeBy = ntfs, .externalAttributes = 0x01}},
  };
  for (const auto& c : taken) {
    EXPECT_EQ(outcome(zipArchive({c.item}), kZipName), kFound) << c.what;
  }
}

TEST(ExtractZip, FollowsCentralDirectoryOrder) {
  // Two entries share one name, so only their contents tell which was taken. `order` lists item
  // indexes for the central directory: {1, 0} puts the second item first there, while the file
  // keeps its own order.
  const std::vector<ZipItem> items = {{.name = "brindlekeep", .data = "first in the file"},
                                      {.name = "brindlekeep", .data = "first in the directory"}};
  EXPECT_EQ(outcome(zipArchive(items, {.order = {1, 0}}), kZipName), "bytes:first in the directory");
  // An entry present in the file but not in the directory does not exist.
  EXPECT_EQ(outcome(zipArchive(items, {.order = {1}}), kZipName), "bytes:first in the directory");
  // The program's data is in the file, but the directory lists only item 1, "x", so the program
  // must be reported as missing.
  EXPECT_EQ(outcome(zipArchive({{.name = "brindlekeep", .data = kProgram}, {.name = "x", .data = ""}},
                               {.order = {1}}),
                    kZipName),
            kZipMissing);
}

TEST(ExtractZip, RefusesBrokenArchivesAndEntries) {
  // Without an archive comment, so the file ends exactly with its 22-byte end record; the cuts in
  // the table rely on this.
  const std::string good = zipArchive({{.name = "brindlekeep", .data = kProgram}});
  std::string wrongSignature = good;
  // The directory at the end of the file still lists the entry; only the header in front of its
  // data is spoilt.
  wrongSignature[0] = 'X';  // the entry's local header
  std::string deflated = zipArchive({{.name = "brindlekeep", .data = std::string(5000, 'a') + kProgram}});

  const std::string invalid = "error:zip: not a valid zip file";
  // The program is 19 bytes long, so recorded sizes of 3 and 3000 are wrong in either direction. A
  // body of 0xFF bytes starts with block type 3, which deflate does not define. The single byte
  // 0x04 announces a block with its own code tables and then ends. The last row records 314572801,
  // one more than kProgramSizeCap, over a tiny body: it is refused on the recorded size, before
  // any data is read.
  const struct {
    const char* what;
    std::string archive;
    std::string want;
  } cases[] = {
      {"empty", "", invalid},
      {"not a zip", "this is plain text, not an archive at all", invalid},
      {"a gzip stream", gzipped(kProgram), invalid},
      {"end record cut short", good.substr(0, good.size() - 5), invalid},
      {"central directory cut off", good.substr(good.size() - 22), invalid},
      {"broken local header", wrongSignature, invalid},
      {"wrong checksum", zipArchive({{.name = "brindlekeep", .data = kProgram, .crc32 = 1234}}),
       "error:zip: checksum error"},
      {"size recorded too small", zipArchive({{.name = "brindlekeep", .data = kProgram, .size = 3}}),
       "error:zip: entry is longer than its recorded size"},
      {"size recorded too large", zipArchive({{.name = "brindlekeep", .data = kProgram, .size = 3000}}),
       "error:zip: entry is shorter than its recorded size"},
      {"stored size recorded too large",
       zipArchive({{.name = "brindlekeep", .data = kProgram, .method = 0, .size = 3000}}),
       "error:zip: entry is shorter than its recorded size"},
      {"corrupt deflate data",
       zipArchive({{.name = "brindlekeep", .data = kProgram, .body = std::string(40, '\xff')}}),
       "error:zip: invalid block type"},
      {"deflate data cut short",
       zipArchive({{.name = "brindlekeep", .data = kProgram, .body = std::string(1, '\x04')}}),
       "error:zip: unexpected end of compressed data"},
      {"unknown compression", zipArchive({{.name = "brindlekeep", .data = kProgram, .method = 12}}),
       "error:zip: unsupported compression method 12"},
      {"encrypted", zipArchive({{.name = "brindlekeep", .data = kProgram, .flags = 1}}),
       "error:zip: encrypted entries are not supported"},
      {"larger than the cap",
       zipArchive({{.name = "brindlekeep", .data = kProgram, .method = 0, .size = 314572801}}),
       "error:the binary in the update archive is too large"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.archive, kZipName), c.want) << c.what;
  }
}

TEST(ExtractZip, NeverReadsOutsideTheArchive) {
  // Every prefix of a valid archive is either read correctly or refused; under the address
  // sanitizer this also shows that no read leaves the buffer.
  const std::string good =
      zipArchive({{.name = "brindlekeep", .data = kProgram}, {.name = "b", .data = "x"}}, {.comment = "c"});
  // The loop stops short of the full length, so no cut is a whole archive. Even the longest one,
  // which lacks only the one-byte comment, has to be refused.
  for (std::size_t n = 0; n < good.size(); ++n) {
    const std::string cut = good.substr(0, n);
    EXPECT_TRUE(outcome(cut, kZipName).starts_with("error:")) << n;
  }
}

// Tar

std::string targz(const std::vector<TarItem>& items, TarEnd end = TarEnd::zeroBlocks) {
  return gzipped(tarArchive(items, end));
}

// Recomputes the checksum of the first header after a test has changed it.
void resum(std::string& tar) {
  // A tar checksum is taken with its own eight bytes, at offset 148, counted as blanks. Leaving
  // the old digits there would give a sum that does not match.
  std::memset(tar.data() + 148, ' ', 8);
  unsigned sum = 0;
  // The cast matters where char is signed: a byte above 0x7F would otherwise be subtracted.
  for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[i]);
  // The size of 7 holds six octal digits and the closing NUL; the eighth byte keeps its blank. The
  // largest sum, 512 × 255 = 130560, is 377000 in octal and fits.
  std::snprintf(tar.data() + 148, 7, "%06o", sum);
}

TEST(ExtractTarGz, TakesTheProgram) {
  // The plain case, against which the variations below can be judged.
  EXPECT_EQ(outcome(targz({{.name = "brindlekeep", .data = kProgram}}), kTarName), kFound);
  // A single leading "./" is dropped before the names are compared. The zip path does not do this,
  // and its own table lists the same name as not taken.
  EXPECT_EQ(outcome(targz({{.name = "./brindlekeep", .data = kProgram}}), kTarName), kFound);
  EXPECT_EQ(outcome(targz({{.name = "brindlekeep.exe", .data = kProgram}}),
                    "brindlekeep_windows_amd64.tar.gz", "windows"),
            kFound);
  // Data of earlier entries is skipped whole, padding included.
  EXPECT_EQ(outcome(targz({{.name = "./", .type = '5'},
                           {.name = "./LICENSE", .data = std::string(70000, 'L')},
                           {.name = "./brindlekeep", .data = kProgram}}),
                    kTarName),
            kFound);
  // No end-of-archive blocks at all.
  EXPECT_EQ(outcome(targz({{.name = "brindlekeep", .data = kProgram}}, TarEnd::none), kTarName), kFound);
  // Two gzip members back to back read as one stream.
  const std::string tar =
      tarArchive({{.name = "a", .data = std::string(3000, 'a')}, {.name = "brindlekeep", .data = kProgram}});
  // The cut at 1024 falls after the first header and 512 of the 3000 data bytes, so the tar reader
  // crosses from one member to the next in the middle of an entry.
  EXPECT_EQ(outcome(gzipped(tar.substr(0, 1024)) + gzipped(tar.substr(1024)), kTarName), kFound);
  // A pax path names the entry.
  EXPECT_EQ(
      outcome(targz({{.name = "PaxHeaders/x", .data = paxRecords({{"path", "brindlekeep"}}), .type = 'x'},
                     {.name = "some/long/name", .data = kProgram}}),
              kTarName),
      kFound);
}

TEST(ExtractTarGz, TakesOnlyAPlainFileOfTheExactNameAtTheTop) {
  // The names show how exact the match is: ".//brindlekeep" loses its "./" and leaves
  // "/brindlekeep", which differs. In the rows with a pax path or a GNU long name the entry's own
  // header does say "brindlekeep", but the longer name before it wins and places the file in a
  // folder. The sparse row has the right name and type '0' and is passed over for its pax records
  // alone.
  const struct {
    const char* what;
    std::vector<TarItem> items;
  } notTaken[] = {
      {"old-style empty type flag", {{.name = "brindlekeep", .data = kProgram, .type = '\0'}}},
      {"hard link", {{.name = "brindlekeep", .type = '1', .linkName = "other"}}},
      {"symbolic link", {{.name = "brindlekeep", .type = '2', .linkName = "/bin/sh"}}},
      {"character device", {{.name = "brindlekeep", .type = '3'}}},
      {"directory", {{.name = "brindlekeep", .type = '5'}}},
      {"directory with a slash", {{.name = "brindlekeep/", .type = '5'}}},
      {"named pipe", {{.name = "brindlekeep", .type = '6'}}},
      {"contiguous file", {{.name = "brindlekeep", .data = kProgram, .type = '7'}}},
      {"inside a folder", {{.name = "bin/brindlekeep", .data = kProgram}}},
      {"inside a dot folder", {{.name = "./bin/brindlekeep", .data = kProgram}}},
      {"a second slash after the dot", {{.name = ".//brindlekeep", .data = kProgram}}},
      {"two dot-slash prefixes", {{.name = "././brindlekeep", .data = kProgram}}},
      {"absolute", {{.name = "/brindlekeep", .data = kProgram}}},
      {"in the ustar prefix folder", {{.name = "brindlekeep", .data = kProgram, .prefix = "bin"}}},
      {"other case", {{.name = "BrindleKeep", .data = kProgram}}},
      {"pax path into a folder",
       {{.name = "PaxHeaders/x", .data = paxRecords({{"path", "bin/brindlekeep"}}), .type = 'x'},
        {.name = "brindlekeep", .data = kProgram}}},
      {"GNU long name into a folder",
       {{.name = "././@LongLink", .data = std::string("bin/brindlekeep") + '\0', .type = 'L'},
        {.name = "brindlekeep", .data = kProgram}}},
      {"pax sparse file",
       {{.name = "PaxHeaders/x",
         .data = paxRecords({{"GNU.sparse.major", "1"}, {"GNU.sparse.minor", "0"}}),
         .type = 'x'},
        {.name = "brindlekeep", .data = kProgram}}},
      {"global pax header", {{.name = "brindlekeep", .data = paxRecords({{"comment", "x"}}), .type = 'g'}}},
  };
  // As with zip, each case runs twice: alone, and followed by a plain entry.
  for (const auto& c : notTaken) {
    EXPECT_EQ(outcome(targz(c.items), kTarName), kTarMissing) << c.what;
    std::vector<TarItem> later = c.items;
    // For the pax and long-name rows this also shows that such a header applies to one entry only:
    // if it carried over, the added entry would get the folder's name and not be found.
    later.push_back({.name = "brindlekeep", .data = kProgram});
    EXPECT_EQ(outcome(targz(later), kTarName), kFound) << c.what << ", then a regular entry";
  }
}

// The declared 1024 bytes are exactly what the real entry takes up: a 512-byte header and 19 bytes
// of data padded to 512. A reader that believed the link's size would skip the program and report
// it as missing.
TEST(ExtractTarGz, LinksCarryNoDataWhateverTheirSizeField) {
  // A symbolic link whose size field claims data: what follows it is the next header.
  EXPECT_EQ(outcome(targz({{.name = "brindlekeep", .type = '2', .linkName = "x", .declaredSize = 1024},
                           {.name = "brindlekeep", .data = kProgram}}),
                    kTarName),
            kFound);
}

TEST(ExtractTarGz, RefusesBrokenArchives) {
  const std::string tar = tarArchive({{.name = "brindlekeep", .data = kProgram}});
  const std::string gz = gzipped(tar);
  std::string badSum = tar;
  // Changes the first letter of the name, from 'b' to 'c', and leaves the stored checksum as it
  // was, so the sum is off by one.
  badSum[0] = 'c';
  std::string badSize = tar;
  // The size field starts at offset 124 and is written in octal, so the 'x' makes it unreadable.
  std::memcpy(badSize.data() + 124, "0000000009x", 11);
  // Without a fresh checksum the header would be refused for its sum, and the size field would
  // never be tested.
  resum(badSize);
  std::string corrupt = gz;
  // The first ten bytes are the gzip header, so offsets 12 and 13 lie within the compressed data.
  corrupt[12] ^= 0x55;
  corrupt[13] ^= 0x55;
  // One zero block is not a full end mark, which takes two; a header after it is an error.
  std::string zeroThenHeader = std::string(512, '\0') + tar;
  // A pax record starts with its own length in digits, which this text lacks.
  const std::string pax = tarArchive({{.name = "p", .data = "this is not a record\n", .type = 'x'},
                                      {.name = "brindlekeep", .data = kProgram}});

  // The cuts are placed by block: 520 bytes hold the 512-byte header and 8 of the program's 19
  // data bytes, while 300 end inside the header. The garbage row has no end blocks, so the reader
  // has to go on past the first gzip member and meets the garbage there. The last row declares one
  // byte over the cap and carries no data, so the refusal can only come from the declared size.
  const struct {
    const char* what;
    std::string archive;
    std::string want;
  } cases[] = {
      {"empty", "", "error:gzip: unexpected end of compressed data"},
      {"not gzip", tar, "error:gzip: incorrect header check"},
      {"gzip header only", gz.substr(0, 10), "error:gzip: unexpected end of compressed data"},
      {"garbage after the gzip data",
       gzipped(tarArchive({{.name = "a", .data = "b"}}, TarEnd::none)) + "garbage!",
       "error:gzip: incorrect header check"},
      {"header checksum", gzipped(badSum), "error:tar: header checksum mismatch"},
      {"size field", gzipped(badSize), "error:tar: invalid header"},
      {"data cut short", gzipped(tar.substr(0, 520)), "error:tar: unexpected end of archive"},
      {"header cut short", gzipped(tar.substr(0, 300)), "error:tar: unexpected end of archive"},
      {"zero block then a header", gzipped(zeroThenHeader), "error:tar: invalid header"},
      {"bad pax record", gzipped(pax), "error:tar: invalid extended header"},
      {"program larger than the cap",
       targz({{.name = "brindlekeep", .data = "", .declaredSize = 314572801}}, TarEnd::none),
       "error:the binary in the update archive is too large"},
  };
  for (const auto& c : cases) {
    // The prefix before each message comes from the layer that refused: "gzip" for the compressed
    // stream, "tar" for the archive inside it, and none for the size cap.
    EXPECT_EQ(outcome(c.archive, kTarName), c.want) << c.what;
  }
  // Flipped bits inside the compressed data are caught somewhere: never a wrong program.
  const std::string got = outcome(corrupt, kTarName);
  EXPECT_TRUE(got.starts_with("error:")) << got;
}

TEST(ExtractTarGz, EmptyArchiveDoesNotContainTheProgram) {
  // Two zero blocks of 512 bytes are the normal end of a tar archive, here with no entries before
  // it. That is a readable archive lacking the program, not a broken one.
  EXPECT_EQ(outcome(gzipped(std::string(1024, '\0')), kTarName), kTarMissing);
  // A valid gzip stream of no bytes also ends the search in good order, unlike an archive of no
  // bytes at all, which fails as gzip.
  EXPECT_EQ(outcome(gzipped(""), kTarName), kTarMissing);
}

// readLimited

ByteStream zeros(std::size_t total, std::size_t* given) {
  // The count is kept by the caller, so a test can see how much was really asked for. It is held
  // by pointer: copies of the stream share it, and it must outlive them.
  return [total, given](std::span<unsigned char> out) -> Result<std::size_t> {
    // Never more than what is left, so the subtraction cannot wrap below zero. Once everything is
    // given `n` is 0, which tells the reader that the stream has ended.
    const std::size_t n = std::min(out.size(), total - *given);
    std::memset(out.data(), 0, n);
    *given += n;
    return n;
  };
}

TEST(ReadLimited, ReadsUpToTheCapAndNoFurther) {
  std::size_t given = 0;
  // The cap itself is allowed: after the last of these bytes readLimited asks for one more, gets 0
  // and returns the text.
  auto exact = readLimited(zeros(kProgramSizeCap, &given));
  ASSERT_TRUE(exact) << messageOf(exact);
  EXPECT_EQ(exact->size(), kProgramSizeCap);

  // Back to zero, as the next stream counts on from this variable.
  given = 0;
  // 2 to the power 40 bytes, far more than could be held, so the test depends on reading stopping
  // early.
  const std::size_t huge = std::size_t{1} << 40;
  EXPECT_EQ(messageOf(readLimited(zeros(huge, &given))), "the binary in the update archive is too large");
  // The cap is 4800 chunks of 65536 bytes, so the last read asks for a single byte, and that one
  // is enough to refuse the stream.
  EXPECT_EQ(given, kProgramSizeCap + 1);
}

TEST(ReadLimited, PassesReadErrorsOn) {
  int calls = 0;
  auto failing = [&calls](std::span<unsigned char> out) -> Result<std::size_t> {
    // The first call succeeds so that the error arrives with a byte already collected; readLimited
    // must return the error and not the part it has.
    if (++calls == 1) {
      out[0] = 'x';
      return std::size_t{1};
    }
    return Error("disk on fire");
  };
  EXPECT_EQ(messageOf(readLimited(failing)), "disk on fire");
}

}  // namespace
}  // namespace bk::update
