#include "session/browser.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "testing/files.h"

namespace bk::session {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Waits for a file that another process writes.
std::string awaitFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    if (testsupport::exists(path + ".done")) return testsupport::readFile(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "timed out";
}

TEST(OpenBrowser, StartsBrowserWithTheLinkAsOneArgumentAndNoCredentials) {
  TempDir dir;
  const std::string script = dir / "browser.sh";
  const std::string record = dir / "record";
  // Records each argument on a line of its own, and whether the token reached it.
  testsupport::writeFile(script,
                         "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record +
                             "\nenv | grep -ci '^BRINDLEKEEP_TOKEN=\\|^BRINDLEKEEP_CF_ACCESS' >> " + record +
                             "\nprintf '%s\\n' \"$KEPT\" >> " + record + "\ntouch " + record + ".done\n",
                         0700);
  ScopedEnv browser("BROWSER", script);
  ScopedEnv token("BRINDLEKEEP_TOKEN", "bkt_secret");
  ScopedEnv access("BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET", "cf-secret");
  ScopedEnv mixed("Brindlekeep_Cf_Access_Client_Id", "cf-id");  // the same variable on Windows
  ScopedEnv kept("KEPT", "still here");

  const std::string link = "https://keep.example.com/cli?request=x&y=$(touch oops); z#k=a b";
  ASSERT_TRUE(openBrowser(link));
  EXPECT_EQ(awaitFile(record), link + "\n0\nstill here\n");
  EXPECT_FALSE(testsupport::exists(dir / "oops"));
  // The short-lived child is already reaped, and the opener is not ours to wait for.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(OpenBrowser, DoesNotWaitForTheBrowser) {
  TempDir dir;
  const std::string script = dir / "waits.sh";
  const std::string record = dir / "record";
  // The opener waits until the test has got control back; had openBrowser waited for it, it
  // would give up and say so.
  testsupport::writeFile(script,
                         "#!/bin/sh\ni=0\nwhile [ ! -e " + (dir / "go") +
                             " ] && [ $i -lt 200 ]; do sleep 0.05; "
                             "i=$((i+1)); done\nif [ -e " +
                             (dir / "go") + " ]; then echo released; else echo waited; fi > " + record +
                             "\ntouch " + record + ".done\n",
                         0700);
  ScopedEnv browser("BROWSER", script);
  ASSERT_TRUE(openBrowser("https://keep.example.com/"));
  testsupport::writeFile(dir / "go", "");
  EXPECT_EQ(awaitFile(record), "released\n");
}

TEST(OpenBrowser, AnOpenerThatCannotStartIsAnError) {
  TempDir dir;
  ScopedEnv browser("BROWSER", dir / "missing");
  EXPECT_FALSE(openBrowser("https://keep.example.com/"));
  ScopedEnv path("PATH", dir.path());
  ScopedEnv unset("BROWSER", "");  // empty counts as unset: xdg-open, which is not on this PATH
  EXPECT_FALSE(openBrowser("https://keep.example.com/"));
}

}  // namespace
}  // namespace bk::session
