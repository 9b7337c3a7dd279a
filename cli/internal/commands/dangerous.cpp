#include "commands/dangerous.h"

#include <algorithm>
#include <array>

#include "text/ascii.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace bk::commands {
namespace {

// Names that start or end like a dangerous one but only select a mode or carry a label.
constexpr std::array<std::string_view, 13> kHarmless = {
    "NODE_ENV",         "PYTHONUNBUFFERED", "PYTHONDONTWRITEBYTECODE",
    "PYTHONIOENCODING", "GIT_COMMIT",       "GIT_SHA",
    "GIT_BRANCH",       "GIT_TAG",          "GIT_REF",
    "RUBY_ENV",         "PHP_ENV",          "R_ENV",
    "FEATURE_FLAGS"};

// The rule every list below follows: a variable is dangerous when its value names a program, a
// library or plug-in, a start-up script, a command line or a trust store, or a configuration file
// that can name one of those, of a program the user may run; a secret's value would then decide
// what that program runs or trusts.
//
// Search paths, shells, editors, build tools, package managers and TLS trust stores; then what
// glibc strips from privileged programs because it loads code or redirects lookups, and the
// libraries' own configuration, module and trust-store paths; then editors' start-up commands,
// tools' helper commands and the trust stores of other clients; then Windows' own, whose names
// Windows compares without regard to case, as this rule does everywhere.
constexpr std::array<std::string_view, 93> kDangerous = {
    "PATH",
    "IFS",
    "ENV",
    "HOME",
    "SHELL",
    "CDPATH",
    "GLOBIGNORE",
    "SHELLOPTS",
    "BASHOPTS",
    "PROMPT_COMMAND",
    "HISTFILE",
    "ZDOTDIR",
    "INPUTRC",
    "EDITOR",
    "VISUAL",
    "PAGER",
    "BROWSER",
    "LESSOPEN",
    "LESSCLOSE",
    "MANPAGER",
    "MAKEFLAGS",
    "MFLAGS",
    "MAKEFILES",
    "CC",
    "CXX",
    "LD",
    "AR",
    "GOFLAGS",
    "GOPATH",
    "GOROOT",
    "GOPROXY",
    "GOTOOLCHAIN",
    "RUSTC",
    "RUSTC_WRAPPER",
    "RUSTFLAGS",
    "RUSTDOCFLAGS",
    "CLASSPATH",
    "TMPDIR",
    "TERMINFO",
    "KUBECONFIG",
    "DOCKER_HOST",
    "DOCKER_CONFIG",
    "SSH_AUTH_SOCK",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_CONFIG_DIRS",
    "CURL_HOME",
    "WGETRC",
    "NETRC",
    "SSL_CERT_FILE",
    "SSL_CERT_DIR",
    "REQUESTS_CA_BUNDLE",
    "GCONV_PATH",
    "GETCONF_DIR",
    "GLIBC_TUNABLES",
    "HOSTALIASES",
    "LOCALDOMAIN",
    "LOCPATH",
    "MALLOC_TRACE",
    "NIS_PATH",
    "NLSPATH",
    "RESOLV_HOST_CONF",
    "RES_OPTIONS",
    "OPENSSL_CONF",
    "OPENSSL_MODULES",
    "OPENSSL_ENGINES",
    "CURL_CA_BUNDLE",
    "TERMINFO_DIRS",
    "VIMINIT",
    "EXINIT",
    "GVIMINIT",
    "MYVIMRC",
    "KUBECTL_EXTERNAL_DIFF",
    "AWS_CONFIG_FILE",  // credential_process runs a command
    "SSLKEYLOGFILE",    // writes TLS keys where it says
    "AWS_CA_BUNDLE",
    "NIX_SSL_CERT_FILE",
    "GRPC_DEFAULT_SSL_ROOTS_FILE_PATH",
    "CLOUDSDK_CORE_CUSTOM_CA_CERTS_FILE",
    "HTTPLIB2_CA_CERTS",
    "GCC_EXEC_PREFIX",
    "COMPILER_PATH",
    "COMSPEC",       // the interpreter system() and scripts start
    "PATHEXT",       // which files a bare name runs
    "PSMODULEPATH",  // PowerShell imports modules from there
    "USERPROFILE",   // configuration, start-up scripts and plug-ins, as HOME
    "APPDATA",
    "LOCALAPPDATA",
    "PROGRAMDATA",
    "TEMP",  // files written there are later run or loaded, as TMPDIR's
    "TMP",
    "SYSTEMROOT",  // where cmd.exe, system DLLs and their configuration are found
    "WINDIR"};

// Whole families: loader, language runtimes, package managers and toolkits read every variable
// they own (profilers and modules for .NET, where COR_ENABLE_PROFILING and COR_PROFILER_PATH load
// a DLL into every .NET Framework process; Corepack's downloads, GTK, GIO and Qt plug-ins), and a
// nested brindlekeep reads its own server and token.
constexpr std::array<std::string_view, 37> kPrefixes = {
    "LD_",       "DYLD_", "GIT_",   "BASH_", "NPM_CONFIG_", "NODE_",    "PYTHON",  "RUBY",
    "PERL",      "JAVA_", "_JAVA_", "JDK_",  "CARGO_",      "RUSTUP_",  "DOTNET_", "COMPOSER_",
    "BUNDLE_",   "GEM_",  "PIP_",   "UV_",   "YARN_",       "PNPM_",    "MAVEN_",  "GRADLE_",
    "ANSIBLE_",  "PHP",   "LUA_",   "TCL",   "R_",          "CORECLR_", "COR_",    "COMPLUS_",
    "COREPACK_", "GTK_",  "GIO_",   "QT_",   "BRINDLEKEEP_"};

// Options, proxies, helpers, remote shells and hooks of any tool.
constexpr std::array<std::string_view, 14> kSuffixes = {
    "_OPTS",    "_OPTIONS", "_PROXY",   "_ASKPASS", "_EDITOR", "_PAGER", "FLAGS",
    "_PRELOAD", "_WRAPPER", "_COMMAND", "_STARTUP", "_HOOKS",  "_RC",    "_RSH"};

// Every secret of an export is checked, so the lists are searched in sorted copies, and only for
// names no longer than their longest entry.
template <size_t N>
struct SortedNames {
  std::array<std::string_view, N> names;
  size_t longest = 0;
};

template <size_t N>
constexpr SortedNames<N> sorted(std::array<std::string_view, N> list) {
  std::sort(list.begin(), list.end());
  SortedNames<N> out{list};
  for (std::string_view s : list) out.longest = std::max(out.longest, s.size());
  return out;
}
constexpr auto kHarmlessSorted = sorted(kHarmless);
constexpr auto kDangerousSorted = sorted(kDangerous);

template <size_t N>
bool listed(const SortedNames<N>& list, std::string_view name) {
  return name.size() <= list.longest && std::binary_search(list.names.begin(), list.names.end(), name);
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string unicodeUpper(std::string_view name) {
  // Invalid bytes become U+FFFD first, so the result is always UTF-8.
  const std::string source = text::replaceInvalid(name);
  std::string out;
  out.reserve(source.size());
  for (std::string_view rest = source; !rest.empty();) {
    const text::Rune r = text::decodeRune(rest);
    text::appendFullUpper(out, r.value);
    rest.remove_prefix(r.size);
  }
  return out;
}

}  // namespace

bool isVariableName(std::string_view name) {
  if (name.empty() || !(isAsciiLetter(name[0]) || name[0] == '_')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return isAsciiLetter(c) || isDigit(c) || c == '_'; });
}

std::string upperName(std::string_view name) {
  if (!text::isAscii(name)) return unicodeUpper(name);
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), text::upperAscii);
  return out;
}

bool dangerousName(std::string_view name) {
  // Export checks every secret: a short ASCII name, as nearly all are, is upper-cased on the stack.
  std::array<char, 64> stack;
  std::string heap;
  std::string_view n;
  if (name.size() <= stack.size() && text::isAscii(name)) {
    std::transform(name.begin(), name.end(), stack.begin(), text::upperAscii);
    n = std::string_view(stack.data(), name.size());
  } else {
    heap = upperName(name);
    n = heap;
  }
  if (n.empty()) return false;
  if (listed(kHarmlessSorted, n)) return false;
  if (listed(kDangerousSorted, n)) return true;
  if (n.size() == 3 && n.starts_with("PS") && isDigit(n[2])) return true;  // shell prompts
  if (std::any_of(kPrefixes.begin(), kPrefixes.end(),
                  [n](std::string_view p) { return p[0] == n[0] && n.starts_with(p); })) {
    return true;
  }
  return std::any_of(kSuffixes.begin(), kSuffixes.end(),
                     [n](std::string_view s) { return s.back() == n.back() && n.ends_with(s); });
}

}  // namespace bk::commands
