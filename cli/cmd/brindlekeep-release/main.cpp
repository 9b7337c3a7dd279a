// brindlekeep-release: makes and checks the signed releases the program updates itself from.
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "release/key_file.h"
#include "release/release.h"

namespace {

// Offers three commands, keygen, manifest and verify, on top of the bk::release functions. main
// first sorts the arguments into flags with values and operands, then checks that the command got
// what it needs, and only then calls the library and prints the outcome. Results go to standard
// output, while problems and the note about a new key go to standard error. The exit status is 0
// for success, 1 for an operation that failed and 2 for a command line that was refused.
constexpr std::string_view kHelp =
    "usage: brindlekeep-release keygen PRIVATE_KEY_FILE\n"
    "       brindlekeep-release manifest --key PRIVATE_KEY_FILE --version VERSION [--commit REV]\n"
    "                                    [--built-at TIME] FILE...\n"
    "       brindlekeep-release verify --public-key KEYS FOLDER\n"
    "\n"
    "For the people who publish brindlekeep; not installed with it.\n"
    "\n"
    "keygen    makes a release-signing key pair: the private key goes to PRIVATE_KEY_FILE (PEM,\n"
    "          readable only by you; an existing file is never replaced), the public key is printed\n"
    "          in the form -DBRINDLEKEEP_RELEASE_KEYS takes\n"
    "manifest  writes manifest.json, manifest.json.sig and SHA256SUMS into the folder that holds\n"
    "          FILE...: the archives (brindlekeep_<os>_<arch>.tar.gz or .zip, one per platform) go\n"
    "          into the signed manifest, other files (the .deb) into SHA256SUMS only. --built-at\n"
    "          defaults to SOURCE_DATE_EPOCH, else the current time\n"
    "verify    checks FOLDER as the program would: the manifest's signature against KEYS (the\n"
    "          value of -DBRINDLEKEEP_RELEASE_KEYS), then each archive's size, checksum and program\n";

int usage(const std::string& problem) {
  std::cerr << "brindlekeep-release: " << problem << "\n" << kHelp;
  return 2;
}

int fail(const bk::Error& e) {
  std::cerr << "brindlekeep-release: " << e.message() << "\n";
  return 1;
}

// Writes the time in UTC, so 0 becomes 1970-01-01T00:00:00Z. That is 20 characters and a NUL, well
// inside the buffer. A time that gmtime_r cannot break down, or a text that does not fit, gives an
// empty string.
std::string timeText(std::time_t t) {
  std::tm utc{};
  char text[32];
  if (::gmtime_r(&t, &utc) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
    return "";  // refused as no RFC 3339 time
  }
  return text;
}

// --built-at, else SOURCE_DATE_EPOCH, else now.
std::string builtAt(const std::string& given) {
  if (!given.empty()) return given;
  // An empty SOURCE_DATE_EPOCH counts as unset and falls through to the current time.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    return timeText(static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10)));
  }
  return timeText(std::time(nullptr));
}

void printManifest(const bk::update::Manifest& m) {
  for (const bk::update::File& f : m.Files) {
    std::cout << f.Name << "  " << f.OS << "/" << f.Arch << "  " << f.Size << " bytes  sha256 " << f.SHA256
              << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("a command is needed");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kHelp;
    return 0;
  }

  // Flags with a value, then operands.
  std::string key, version, commit, built, publicKey;
  std::vector<std::string> operands;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Points at the variable that the flag fills, and is null for anything that is not a flag with
    // a value. A flag given twice keeps its last value.
    std::string* target = a == "--key"          ? &key
                          : a == "--version"    ? &version
                          : a == "--commit"     ? &commit
                          : a == "--built-at"   ? &built
                          : a == "--public-key" ? &publicKey
                                                : nullptr;
    if (target != nullptr) {
      // This check keeps args[++i] in range. The next argument is taken as the value whatever it
      // looks like, so in `--key --version` the key becomes "--version".
      if (i + 1 == args.size()) return usage(a + " needs a value");
      *target = args[++i];
    } else if (a.starts_with("-")) {
      return usage("unknown flag " + a);
    } else {
      operands.push_back(a);
    }
  }

  if (command == "keygen") {
    if (operands.size() != 1 || !key.empty() || !version.empty() || !publicKey.empty()) {
      return usage("keygen takes the private key file only");
    }
    auto written = bk::release::writeNewKeyFile(operands[0]);
    if (!written) return fail(written.error());
    // The note goes to standard error so that standard output holds the public key alone and a
    // script can capture it.
    std::cerr << "brindlekeep-release: private key written to " << operands[0]
              << "; keep it secret. Its public half, for -DBRINDLEKEEP_RELEASE_KEYS:\n";
    std::cout << *written << "\n";
    return 0;
  }
  if (command == "manifest") {
    if (key.empty() || version.empty() || operands.empty() || !publicKey.empty()) {
      return usage("manifest needs --key, --version and the release's files");
    }
    auto signingKey = bk::release::readKeyFile(key);
    if (!signingKey) return fail(signingKey.error());
    // get() only lends the key. signingKey has to live until publicKeyText has used it again
    // below.
    auto made = bk::release::makeRelease(operands, {version, commit, builtAt(built)}, signingKey->get());
    if (!made) return fail(made.error());
    printManifest(*made);
    std::cout << "release " << made->Version << " signed by " << bk::release::publicKeyText(signingKey->get())
              << "\n";
    return 0;
  }
  if (command == "verify") {
    if (publicKey.empty() || operands.size() != 1 || !key.empty() || !version.empty()) {
      return usage("verify needs --public-key and one folder");
    }
    // The returned manifest is printed in the same form as after signing, so the two outputs can
    // be compared line by line.
    auto checked = bk::release::checkRelease(operands[0], publicKey);
    if (!checked) return fail(checked.error());
    printManifest(*checked);
    std::cout << "release " << checked->Version << " verified\n";
    return 0;
  }
  return usage("unknown command " + command);
}
