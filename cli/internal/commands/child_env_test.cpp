/*
 * Checks childEnv with small inherited lists and secrets, comparing whole entry lists so that
 * order counts as well as content. The cases cover replacement without regard to case, the
 * withheld credentials, malformed inherited entries, the reasons for skipping and the exact
 * copying of values.
 */
#include "commands/child_env.h"

#include <gtest/gtest.h>

#include "testing/secrets.h"

namespace bk::commands {
namespace {

using Entries = std::vector<std::string>;
using testsupport::secrets;

// api_key and Database_Url disappear from their inherited places, and the secrets' own spellings
// appear at the end; unrelated entries keep their order.
TEST(ChildEnv, InjectedAfterInheritedAndOverridingAnyCase) {
  const Entries inherited = {"HOME=/home/u", "api_key=old", "Database_Url=old", "TERM=xterm"};
  const ChildEnvironment env =
      childEnv(inherited, secrets({{"API_KEY", "k"}, {"DATABASE_URL", "postgres://x"}, {"ZED", "z"}}),
               DangerousNames::skip);
  EXPECT_EQ(env.entries,
            (Entries{"HOME=/home/u", "TERM=xterm", "API_KEY=k", "DATABASE_URL=postgres://x", "ZED=z"}));
  EXPECT_TRUE(env.skipped.empty());
}

// BRINDLEKEEP_SERVER passes when inherited, although dangerousName would hold back a secret of
// that name: inherited entries are filtered by the credential list alone. The bare
// BRINDLEKEEP_TOKEN entry shows that a missing "=" does not let a credential through.
TEST(ChildEnv, CredentialsNeverPassWhateverTheCase) {
  const Entries inherited = {"BRINDLEKEEP_TOKEN=bkt_secret",
                             "brindlekeep_cf_access_client_id=id",
                             "Brindlekeep_CF_Access_Client_Secret=s",
                             "BRINDLEKEEP_SERVER=https://x",
                             "BRINDLEKEEP_TOKEN",
                             "KEEP=1"};
  EXPECT_EQ(childEnv(inherited, {}, DangerousNames::skip).entries,
            (Entries{"BRINDLEKEEP_SERVER=https://x", "KEEP=1"}));
  // A stored secret of that name would redirect a nested brindlekeep: it is held back like any
  // dangerous name, and goes in as the user's own value when they allow it.
  const std::vector<session::Secret> stored = secrets({{"BRINDLEKEEP_TOKEN", "stored"}});
  EXPECT_EQ(childEnv(inherited, stored, DangerousNames::skip).entries,
            (Entries{"BRINDLEKEEP_SERVER=https://x", "KEEP=1"}));
  // The inherited bkt_secret is still dropped; the only token in the result is the stored one.
  EXPECT_EQ(childEnv(inherited, stored, DangerousNames::allow).entries,
            (Entries{"BRINDLEKEEP_SERVER=https://x", "KEEP=1", "BRINDLEKEEP_TOKEN=stored"}));
}

// Both "A" and "a=1=2" have the name A, since the name ends at the first "=", so one secret
// replaces the two. "B==x" is B with the value "=x" and is copied untouched.
TEST(ChildEnv, OddInheritedEntries) {
  // An entry without "=" is a name alone; one with an empty name (Windows drive directories) stays.
  const Entries inherited = {"=C:=C:\\work", "A", "a=1=2", "=", "B==x"};
  const ChildEnvironment env = childEnv(inherited, secrets({{"A", "new"}}), DangerousNames::skip);
  EXPECT_EQ(env.entries, (Entries{"=C:=C:\\work", "=", "B==x", "A=new"}));
}

// The inherited Api_Key goes too, as its upper-cased name matches the same key.
TEST(ChildEnv, NamesDifferingInCaseAreOneVariable) {
  // Sorted by name: API_KEY comes first, so its name and place win and api_key's value wins.
  const ChildEnvironment env =
      childEnv(Entries{"Api_Key=inherited"},
               secrets({{"API_KEY", "upper"}, {"B", "b"}, {"api_key", "lower"}}), DangerousNames::skip);
  EXPECT_EQ(env.entries, (Entries{"API_KEY=lower", "B=b"}));
  EXPECT_TRUE(env.skipped.empty());
}

// The NUL value is built with an explicit length because a plain literal would end at the zero
// byte. In the last name the tab is shown as a space and the newline as a visible \n, which keeps
// the reason on one line.
TEST(ChildEnv, SkipsInOrderWithTheirReasons) {
  const ChildEnvironment env = childEnv(Entries{"PATH=/usr/bin", "LD_PRELOAD=inherited"},
                                        secrets({{"1BAD", "v"},
                                                 {"LD_PRELOAD", "x.so"},
                                                 {"MY-VAR", "v"},
                                                 {"NODE_ENV", "production"},
                                                 {"NUL", std::string("a\0b", 3)},
                                                 {"Path", "/evil"},
                                                 {"bad\tname\n", "v"}}),
                                        DangerousNames::skip);
  EXPECT_EQ(env.skipped,
            (Entries{
                "skipped 1BAD: it is not a valid environment variable name",
                "skipped LD_PRELOAD: it changes how programs start, pass --allow-dangerous to inject it",
                "skipped MY-VAR: it is not a valid environment variable name",
                "skipped NUL: its value contains a NUL byte",
                "skipped Path: it changes how programs start, pass --allow-dangerous to inject it",
                "skipped bad name\\n: it is not a valid environment variable name",
            }));
  // Skipped secrets leave the inherited entries alone.
  EXPECT_EQ(env.entries, (Entries{"PATH=/usr/bin", "LD_PRELOAD=inherited", "NODE_ENV=production"}));
}

// The name and NUL checks come before the dangerous-name check and do not depend on the flag.
// Path, now allowed, replaces the inherited path and brings its own spelling.
TEST(ChildEnv, AllowDangerousInjectsButNeverInvalidNamesOrNul) {
  const ChildEnvironment env =
      childEnv(Entries{"path=/usr/bin", "X=1"},
               secrets({{"MY-VAR", "v"}, {"NUL", std::string("\0", 1)}, {"Path", "/opt/bin"}, {"PS1", "$ "}}),
               DangerousNames::allow);
  EXPECT_EQ(env.entries, (Entries{"X=1", "Path=/opt/bin", "PS1=$ "}));
  EXPECT_EQ(env.skipped.size(), 2u);
}

// Quotes, newlines, a dollar sign, a backslash, UTF-8 bytes and a trailing "=" are copied without
// escaping. An empty value still produces an entry, "EMPTY=", so the variable is set rather than
// absent.
TEST(ChildEnv, ValuesKeptExactly) {
  const std::string value = "line1\nline2\t$HOME 'q' \"d\" \\ \xe2\x82\xac=";
  EXPECT_EQ(childEnv(Entries{}, secrets({{"V", value}, {"EMPTY", ""}}), DangerousNames::skip).entries,
            (Entries{"V=" + value, "EMPTY="}));
}

}  // namespace
}  // namespace bk::commands
