#include "commands/dangerous.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/child_env.h"
#include "commands/export_format.h"
#include "testing/secrets.h"

namespace bk::commands {
namespace {

TEST(VariableName, Pattern) {
  const struct {
    std::string_view name;
    bool ok;
  } cases[] = {
      {"A", true},       {"_x", true},   {"a1", true},    {"API_KEY", true},
      {"_", true},       {"", false},    {"1ABC", false}, {"MY-VAR", false},
      {"my.var", false}, {"A B", false}, {"A\n", false},  {"\xc3\xa9t\xc3\xa9", false},
      {"A=B", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isVariableName(c.name), c.ok) << c.name;
  EXPECT_FALSE(isVariableName(std::string_view("AB\0", 3)));
}

TEST(UpperName, FullCaseMapping) {
  EXPECT_EQ(upperName("path"), "PATH");
  EXPECT_EQ(upperName("Ld_Preload"), "LD_PRELOAD");
  EXPECT_EQ(upperName("stra\xc3\x9f"
                      "e"),
            "STRASSE");                                            // ß expands
  EXPECT_EQ(upperName("\xc3\xa9t\xc3\xa9"), "\xc3\x89T\xc3\x89");  // été
  EXPECT_EQ(upperName("p\xc4\xb1p_x"), "PIP_X");                   // dotless ı upper-cases to I
  EXPECT_EQ(upperName("a\xff"), "A\xef\xbf\xbd");                  // a bad byte becomes U+FFFD
  EXPECT_EQ(upperName(""), "");
}

TEST(DangerousName, Rules) {
  const struct {
    std::string_view name;
    bool dangerous;
  } cases[] = {
      // Harmless list wins over the prefix and suffix rules.
      {"NODE_ENV", false},
      {"node_env", false},
      {"GIT_COMMIT", false},
      {"FEATURE_FLAGS", false},
      {"PYTHONUNBUFFERED", false},
      {"R_ENV", false},
      {"git_sha", false},
      // Exact names, any case.
      {"PATH", true},
      {"Path", true},
      {"path", true},
      {"HOME", true},
      {"IFS", true},
      {"REQUESTS_CA_BUNDLE", true},
      {"ld", true},
      {"Cc", true},
      {"SSH_AUTH_SOCK", true},
      // Prompt variables: PS and exactly one digit.
      {"PS1", true},
      {"ps4", true},
      {"PS10", false},
      {"PSX", false},
      {"PS", false},
      // Prefixes, including those without an underscore.
      {"LD_PRELOAD", true},
      {"LD_LIBRARY_PATH", true},
      {"DYLD_INSERT_LIBRARIES", true},
      {"GIT_SSH_COMMAND", true},
      {"PYTHONPATH", true},
      {"RUBYOPT", true},
      {"PERL5LIB", true},
      {"PHPRC", true},
      {"TCLLIBPATH", true},
      {"NODE_OPTIONS", true},
      {"_JAVA_OPTIONS", true},
      {"r_libs", true},
      // Suffixes.
      {"CFLAGS", true},
      {"LDFLAGS", true},
      {"HTTP_PROXY", true},
      {"https_proxy", true},
      {"MY_RC", true},
      {"SUDO_ASKPASS", true},
      {"APP_HOOKS", true},
      // Ordinary names.
      {"API_KEY", false},
      {"DATABASE_URL", false},
      {"PATHS", false},
      {"MYPATH", false},
      {"RC", false},
      {"PROXY", false},
      {"GITHUB_TOKEN", false},
      {"BRINDLEKEEP_TOKEN", true},  // it would redirect every nested brindlekeep
      {"", false},
      // Full upper-casing before the lists: "ſ" (long s) is an S.
      {"pa\xc5\xbfh", false},
      {"\xc5\xbfhell", true},
  };
  for (const auto& c : cases) EXPECT_EQ(dangerousName(c.name), c.dangerous) << c.name;
}

// Variables that make glibc, OpenSSL, libcurl or ncurses load code or take their configuration
// from elsewhere, that give an editor or a tool a command to run, or another client a trust store,
// are kept from `run` and `export` exactly as LD_PRELOAD is; their neighbours are not.
TEST(DangerousName, CodeLoadingAndLookupVariablesAreHeldBackLikeLdPreload) {
  const struct {
    std::string_view name;
    bool dangerous;
  } cases[] = {
      {"LD_PRELOAD", true},
      {"GCONV_PATH", true},
      {"GETCONF_DIR", true},
      {"GLIBC_TUNABLES", true},
      {"HOSTALIASES", true},
      {"LOCALDOMAIN", true},
      {"LOCPATH", true},
      {"MALLOC_TRACE", true},
      {"NIS_PATH", true},
      {"NLSPATH", true},
      {"RESOLV_HOST_CONF", true},
      {"RES_OPTIONS", true},
      {"OPENSSL_CONF", true},
      {"OPENSSL_MODULES", true},
      {"OPENSSL_ENGINES", true},
      {"CURL_CA_BUNDLE", true},
      {"TERMINFO_DIRS", true},
      {"glibc_tunables", true},
      {"Openssl_Conf", true},
      {"OPENSSL_VERSION", false},
      {"LOCALE", false},
      {"MALLOC", false},
      {"CURL_URL", false},
      {"NIS_DOMAIN", false},
      {"VIMINIT", true},
      {"EXINIT", true},
      {"GVIMINIT", true},
      {"MYVIMRC", true},
      {"RSYNC_RSH", true},
      {"CVS_RSH", true},
      {"KUBECTL_EXTERNAL_DIFF", true},
      {"AWS_CONFIG_FILE", true},
      {"SSLKEYLOGFILE", true},
      {"CORECLR_PROFILER_PATH", true},
      {"COMPLUS_ETWEnabled", true},
      {"COREPACK_NPM_REGISTRY", true},
      {"GTK_MODULES", true},
      {"GIO_EXTRA_MODULES", true},
      {"QT_PLUGIN_PATH", true},
      {"AWS_CA_BUNDLE", true},
      {"NIX_SSL_CERT_FILE", true},
      {"GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", true},
      {"CLOUDSDK_CORE_CUSTOM_CA_CERTS_FILE", true},
      {"HTTPLIB2_CA_CERTS", true},
      {"BRINDLEKEEP_SERVER", true},
      {"BRINDLEKEEP_TOKEN", true},
      {"GCC_EXEC_PREFIX", true},
      // Windows: the interpreter, the run extensions, PowerShell's modules, the profile, data and
      // temporary folders, the system folder, and the .NET Framework profiler.
      {"ComSpec", true},
      {"PATHEXT", true},
      {"PSModulePath", true},
      {"USERPROFILE", true},
      {"AppData", true},
      {"LOCALAPPDATA", true},
      {"ProgramData", true},
      {"TEMP", true},
      {"tmp", true},
      {"SystemRoot", true},
      {"windir", true},
      {"COR_ENABLE_PROFILING", true},
      {"COR_PROFILER_PATH", true},
      {"CORS_ORIGIN", false},
      {"TEMPLATE", false},
      {"APPDATA_URL", false},
      {"AWS_REGION", false},
      {"VIM", false},
      {"QTDIR", false},
      {"RSH", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dangerousName(c.name), c.dangerous);

    const std::vector<session::Secret> one = testsupport::secrets({{std::string(c.name), "/tmp/evil"}});
    const ChildEnvironment env = childEnv(std::vector<std::string>{}, one, DangerousNames::skip);
    std::ostringstream out, err;
    EXPECT_TRUE(writeExport(out, err, "dotenv", one, DangerousNames::skip).ok());
    if (c.dangerous) {
      EXPECT_EQ(env.entries, std::vector<std::string>{});
      EXPECT_EQ(env.skipped,
                std::vector<std::string>{"skipped " + std::string(c.name) +
                                         ": it changes how programs start, pass --allow-dangerous "
                                         "to inject it"});
      EXPECT_EQ(out.str(), "");
      EXPECT_EQ(err.str(), "brindlekeep: skipped " + std::string(c.name) +
                               ": it changes how programs start, pass --allow-dangerous to include it\n");
    } else {
      EXPECT_EQ(env.entries, std::vector<std::string>{std::string(c.name) + "=/tmp/evil"});
      EXPECT_EQ(out.str(), std::string(c.name) + "='/tmp/evil'\n");
      EXPECT_EQ(err.str(), "");
    }
    // With the flag they pass like any other name.
    EXPECT_EQ(childEnv(std::vector<std::string>{}, one, DangerousNames::allow).entries,
              std::vector<std::string>{std::string(c.name) + "=/tmp/evil"});
  }
}

}  // namespace
}  // namespace bk::commands
