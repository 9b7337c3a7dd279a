/*
 * Exercises key list parsing, signature checking and entry selection without a network. Signer
 * objects make fresh signatures over literal manifests, so a test can sign malformed text and
 * reach the checks that come after the signature. Failures are compared by their full message,
 * because the message shows which check refused the input and so fixes the order of the checks.
 * The entry tests build a Manifest by hand and skip verify.
 */
#include "update/manifest.h"
#include "testing/messages.h"

#include <gtest/gtest.h>

#include "encoding/base64.h"
#include "encoding/hex.h"
#include "testing/releases.h"

namespace bk::update {
namespace {

using testsupport::messageOf;
using testsupport::Signer;

// Encodes n equal bytes. Different fill values let a test tell decoded keys apart by their first
// byte.
std::string base64Of(std::size_t n, uint8_t fill = 7) {
  std::vector<uint8_t> bytes(n, fill);
  return encoding::encodeBase64(bytes, encoding::Base64::kStandard);
}

TEST(TrustedKeys, SplitsTrimsAndSkipsEmptyEntries) {
  const std::string a = base64Of(32, 1), b = base64Of(32, 2);
  // The commas cut this into five pieces, of which only the first and fourth hold a key; the
  // others are empty or blank.
  auto keys = trustedKeys(" " + a + " ,, \t," + b + "\n,");
  ASSERT_TRUE(keys) << messageOf(keys);
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0][0], 1);
  EXPECT_EQ((*keys)[1][0], 2);

  // A list without keys is a success with an empty vector here. Turning that into an error is left
  // to verify.
  for (std::string_view empty : {"", " ", " , ,", ","}) {
    auto none = trustedKeys(empty);
    ASSERT_TRUE(none) << empty;
    EXPECT_TRUE(none->empty()) << empty;
  }
}

TEST(TrustedKeys, RefusesAnEntryThatIsNotBase64OfThirtyTwoBytes) {
  const std::string good = base64Of(32);
  // 32 bytes encode to 44 characters with one "=" at the end, so the first 43 are the same key
  // without padding. The last entry has the right length but carries no data.
  const std::string bad[] = {
      base64Of(31),
      base64Of(33),
      good.substr(0, 43),    // padding left off
      "!" + good.substr(1),  // outside the alphabet
      good.substr(0, 20) + " " + good.substr(20),
      std::string(44, '='),
  };
  for (const std::string& entry : bad) {
    // The good key in front shows that one bad entry refuses the whole list.
    EXPECT_EQ(messageOf(trustedKeys(good + "," + entry)),
              "an update signing key built into this CLI is malformed")
        << entry;
  }
}

constexpr std::string_view kManifest =
    R"({"version":"2026.12.6.37","commit":"abc","builtAt":"2026-12-06T10:00:00Z","files":[)"
    R"({"name":"brindlekeep_windows_amd64.zip","os":"windows","arch":"amd64","size":42,)"
    R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}]})";

TEST(Verify, AcceptsASignatureFromAnyTrustedKeyAndReadsTheManifest) {
  Signer release, other;
  // The signing key stands second, so verify has to go on after a key that does not match.
  const std::string keys = other.publicKeyBase64() + "," + release.publicKeyBase64();
  // The line break after the signature must be trimmed before decoding, since signature files
  // often end in one.
  auto m = verify(kManifest, release.sign(kManifest) + "\n", keys);
  ASSERT_TRUE(m) << messageOf(m);
  EXPECT_EQ(m->Version, "2026.12.6.37");
  EXPECT_EQ(m->Commit, "abc");
  EXPECT_EQ(m->BuiltAt, "2026-12-06T10:00:00Z");
  ASSERT_EQ(m->Files.size(), 1u);
  EXPECT_EQ(m->Files[0].Name, "brindlekeep_windows_amd64.zip");
  EXPECT_EQ(m->Files[0].OS, "windows");
  EXPECT_EQ(m->Files[0].Arch, "amd64");
  EXPECT_EQ(m->Files[0].Size, 42);
  EXPECT_EQ(m->Files[0].SHA256, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
}

TEST(Verify, ReadsTheManifestLeniently) {
  Signer release;
  // Field names match in any letter case, the later of two duplicates wins ("1.1" over "1.0") and
  // unknown fields are skipped. The entry's name "a" and its absent checksum would fail in
  // fileFor, yet verify accepts them because it does not check entries.
  const std::string text =
      R"({"VERSION":"1.0","Version":"1.1","extra":{"x":[1]},"files":[{"NAME":"a","Size":7,"Os":"linux"}]})";
  auto m = verify(text, release.sign(text), release.publicKeyBase64());
  ASSERT_TRUE(m) << messageOf(m);
  EXPECT_EQ(m->Version, "1.1");
  ASSERT_EQ(m->Files.size(), 1u);
  EXPECT_EQ(m->Files[0].Name, "a");
  EXPECT_EQ(m->Files[0].Size, 7);
  EXPECT_EQ(m->Files[0].OS, "linux");
}

TEST(Verify, RefusesAnythingButAnExactSignatureFromATrustedKey) {
  Signer release, stranger;
  const std::string keys = release.publicKeyBase64();
  const std::string sig = release.sign(kManifest);
  // Working on the raw bytes keeps the re-encoded variants well-formed base64, so the 63-byte and
  // 65-byte cases fail on length and not on encoding.
  const auto raw = *encoding::decodeBase64(sig, encoding::Base64::kStandard);
  auto encode = [](std::vector<uint8_t> bytes) {
    return encoding::encodeBase64(bytes, encoding::Base64::kStandard);
  };
  std::vector<uint8_t> flipped = raw;
  flipped[10] ^= 1;
  std::vector<uint8_t> longer = raw;
  longer.push_back(0);
  const std::vector<uint8_t> shorter(raw.begin(), raw.end() - 1);

  // Offset 13 is the first "0" of "2026", so the changed manifest reads "2826.12.6.37": still
  // valid JSON with a changed version, which the signature must catch. 64 bytes encode to 88
  // characters ending in "==", so cutting two removes just the padding. The last case expects the
  // signature message although the text is not JSON, which proves that parsing comes later.
  const struct {
    const char* what;
    std::string manifest, signature;
  } cases[] = {
      {"a space added after signing", std::string(kManifest) + " ", sig},
      {"one byte changed", std::string(kManifest).replace(13, 1, "8"), sig},
      {"a stranger's signature", std::string(kManifest), stranger.sign(kManifest)},
      {"one bit of the signature flipped", std::string(kManifest), encode(flipped)},
      {"65 signature bytes", std::string(kManifest), encode(longer)},
      {"63 signature bytes", std::string(kManifest), encode(shorter)},
      {"not base64", std::string(kManifest), "not base64!"},
      {"unpadded base64", std::string(kManifest), sig.substr(0, sig.size() - 2)},
      {"an empty signature", std::string(kManifest), ""},
      {"an unsigned manifest that is not even JSON", "{", "AAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(messageOf(verify(c.manifest, c.signature, keys)),
              "the update manifest's signature is not valid")
        << c.what;
  }
}

TEST(Verify, ChecksTheKeyListBeforeTheSignature) {
  Signer release;
  const std::string sig = release.sign(kManifest);
  EXPECT_EQ(messageOf(verify(kManifest, sig, "")), "this CLI has no update signing key built in");
  EXPECT_EQ(messageOf(verify(kManifest, sig, " , ")), "this CLI has no update signing key built in");
  // The first key would accept this signature, but the malformed second entry fails the list
  // before any key is tried.
  EXPECT_EQ(messageOf(verify(kManifest, sig, release.publicKeyBase64() + ",abc")),
            "an update signing key built into this CLI is malformed");
}

TEST(Verify, RefusesASignedManifestThatIsMalformed) {
  Signer release;
  const std::string keys = release.publicKeyBase64();

  const std::string notJson = R"({"version":"1.2",)";
  Manifest scratch;
  // Decoding the same text directly supplies the decoder's own message, so the test checks the
  // wrapping without fixing the decoder's wording.
  const Status parse = json::decode(notJson, scratch);
  ASSERT_FALSE(parse);
  auto r = verify(notJson, release.sign(notJson), keys);
  EXPECT_EQ(messageOf(r), "the update manifest is malformed: " + parse.error().message());

  // Valid JSON whose size is a string where a number is needed, so a type error is wrapped in the
  // same way as a syntax error.
  const std::string wrongType = R"({"version":"1.2","files":[{"size":"12"}]})";
  Manifest scratch2;
  const Status typeError = json::decode(wrongType, scratch2);
  ASSERT_FALSE(typeError);
  EXPECT_EQ(messageOf(verify(wrongType, release.sign(wrongType), keys)),
            "the update manifest is malformed: " + typeError.error().message());

  // The second manifest has no version at all and is reported with empty quotes. In the third,
  // JSON decoding turns the escape into a real line break, and quoting turns it back into a
  // backslash and "n", so the message stays on one line.
  const struct {
    std::string manifest, want;
  } versions[] = {
      {R"({"version":"v1.2"})", R"(the update manifest has an invalid version "v1.2")"},
      {R"({"files":[]})", R"(the update manifest has an invalid version "")"},
      {R"({"version":"1.2\n"})", R"(the update manifest has an invalid version "1.2\n")"},
  };
  for (const auto& c : versions) {
    EXPECT_EQ(messageOf(verify(c.manifest, release.sign(c.manifest), keys)), c.want) << c.manifest;
  }
}

// An entry that passes each check in fileFor, so a test that changes one field knows what caused
// the refusal.
File validFile() {
  return File{"brindlekeep_windows_amd64.zip", "windows", "amd64", 1234,
              "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"};
}

TEST(For, TakesTheFirstEntryForThePlatform) {
  Manifest m;
  m.Version = "1.2";
  File linux = validFile();
  linux.OS = "linux";
  linux.Name = "brindlekeep_linux_amd64.tar.gz";
  File second = validFile();
  second.Size = 99;
  // Two entries match windows/amd64 and differ only in size; getting 1234 and not 99 shows that
  // the earlier one wins.
  m.Files = {linux, validFile(), second};

  auto f = m.fileFor("windows", "amd64");
  ASSERT_TRUE(f) << messageOf(f);
  EXPECT_EQ(f->Name, "brindlekeep_windows_amd64.zip");
  EXPECT_EQ(f->Size, 1234);

  auto l = m.fileFor("linux", "amd64");
  ASSERT_TRUE(l) << messageOf(l);
  EXPECT_EQ(l->Name, "brindlekeep_linux_amd64.tar.gz");

  // Platform names are compared exactly, so a capital letter means no match and gives the "no
  // build" message, not the "malformed" one.
  EXPECT_EQ(messageOf(m.fileFor("Windows", "amd64")),
            "no build of version 1.2 is published for Windows/amd64");
  EXPECT_EQ(messageOf(m.fileFor("windows", "arm64")),
            "no build of version 1.2 is published for windows/arm64");
}

TEST(For, AMalformedFirstEntryIsNotRescuedByALaterOne) {
  const std::string want = "the update manifest's entry for windows/amd64 is malformed";
  const struct {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*spoil)(File&);
  } spoils[] = {
      {"size 0", [](File& f) { f.Size = 0; }},
      {"negative size", [](File& f) { f.Size = -1; }},
      {"size over 200 MiB", [](File& f) { f.Size = 209715201; }},
      {"upper-case checksum",
       [](File& f) { f.SHA256 = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"; }},
      {"short checksum", [](File& f) { f.SHA256.pop_back(); }},
      {"checksum with a space", [](File& f) { f.SHA256[5] = ' '; }},
      {"name in a folder", [](File& f) { f.Name = "../brindlekeep_windows_amd64.zip"; }},
      {"name with a slash after", [](File& f) { f.Name = "brindlekeep_windows_amd64.zip/x"; }},
      {"name with upper case", [](File& f) { f.Name = "brindlekeep_Windows_amd64.zip"; }},
      {"name with one part", [](File& f) { f.Name = "brindlekeep_windows.zip"; }},
      {"name with three parts", [](File& f) { f.Name = "brindlekeep_windows_amd_64.zip"; }},
      {"name with an empty part", [](File& f) { f.Name = "brindlekeep__amd64.zip"; }},
      {"plain tar", [](File& f) { f.Name = "brindlekeep_windows_amd64.tar"; }},
      {"name with a line break", [](File& f) { f.Name = "brindlekeep_windows_amd64.zip\n"; }},
      {"empty name", [](File& f) { f.Name = ""; }},
  };
  for (const auto& s : spoils) {
    Manifest m;
    m.Version = "1.2";
    File first = validFile();
    s.spoil(first);
    // A valid entry for the same platform follows the spoiled one; the error shows that the search
    // stops at the first match, good or bad.
    m.Files = {first, validFile()};
    EXPECT_EQ(messageOf(m.fileFor("windows", "amd64")), want) << s.what;
  }
}

TEST(For, AcceptsTheLimitsOfAWellFormedEntry) {
  Manifest m;
  m.Version = "1.2";
  File big = validFile();
  // Both ends of the size range are allowed: 209715200 passes here while 209715201 is refused
  // above, and 1 passes while 0 is refused. The two names also cover both archive suffixes.
  big.Size = 209715200;
  File small = validFile();
  small.OS = "linux";
  small.Arch = "arm64";
  small.Name = "brindlekeep_linux_arm64.tar.gz";
  small.Size = 1;
  m.Files = {big, small};
  EXPECT_TRUE(m.fileFor("windows", "amd64"));
  EXPECT_TRUE(m.fileFor("linux", "arm64"));
}

}  // namespace
}  // namespace bk::update
