// The executable: help text, flags, the URL file, the printed token and automatic approval.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/client.h"
#include "devserver/wire.h"
#include "encoding/base64.h"
#include "vault/device.h"
#include "vault/machine.h"

// Runs the built devserver binary as a child process and checks what its user sees, first the help
// text and exit statuses, then a whole session. spawn starts the child with its standard output on
// a pipe, readUntil takes text from that pipe, and wait collects the exit status, so the tests
// read first and wait afterwards. The session test takes the server's address from the URL file
// and the machine token from the banner, makes API calls with both, and then stops the server with
// SIGTERM.
extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of its standard output
};

// Gives back pid -1 if the pipe or the start fails, which the tests catch with ASSERT_GT(pid, 0).
// On success the caller has to close `out` and wait for the pid.
Child spawn(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  std::string program = BK_DEVSERVER_PATH;
  argv.push_back(program.data());
  // argv needs writable character pointers. The copies are complete before the first pointer is
  // taken and outlive posix_spawn, so the pointers stay valid.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds the write end, read() in readUntil would block after the child exits
  // instead of reporting the end of the output.
  close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

// Reads the child's output up to and including the line that holds `until`, or to its end.
std::string readUntil(int fd, const std::string& until) {
  std::string text;
  char c;
  // Reading one byte at a time takes nothing past the matching line. The search runs only at a
  // line end, so the returned text holds that line in full.
  while (read(fd, &c, 1) == 1) {
    text.push_back(c);
    if (c == '\n' && text.find(until) != std::string::npos) break;
  }
  return text;
}

int wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit statuses run from 0 to 255, so -1 marks a child that a signal ended.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DevserverCommand, HelpSaysWhatItIs) {
  Child help = spawn({"--help"});
  ASSERT_GT(help.pid, 0);
  // The marker is not expected in the text, so this reads until the child closes its output.
  const std::string text = readUntil(help.out, "\x01");
  close(help.out);
  EXPECT_EQ(wait(help.pid), 0);
  EXPECT_NE(text.find("A stand-in for the brindlekeep service, for tests and demos only."), std::string::npos)
      << text;
  EXPECT_NE(text.find("--url-file PATH"), std::string::npos);

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--bogus"}, {"--port", "x"}, {"--port"}, {"--tls"}}) {
    Child c = spawn(bad);
    ASSERT_GT(c.pid, 0);
    readUntil(c.out, "\x01");
    close(c.out);
    EXPECT_EQ(wait(c.pid), 2);
  }
}

// Over plain HTTP, and over HTTPS trusting the CA file written next to the URL file.
TEST(DevserverCommand, ServesTheDemoWorldUntilStopped) {
  unsetenv("BRINDLEKEEP_CF_ACCESS_CLIENT_ID");
  unsetenv("BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET");
  unsetenv("SSL_CERT_DIR");
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bk-devserver-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path url_file = dir / "url";
  const std::string ca_file = url_file.string() + ".ca.pem";

  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    std::vector<std::string> args = {"--url-file", url_file.string(), "--auto-approve"};
    if (tls) args.push_back("--tls");
    Child server = spawn(args);
    ASSERT_GT(server.pid, 0);
    const std::string banner = readUntil(server.out, "Press Ctrl-C to stop.");

    std::ifstream in(url_file);
    std::string url;
    std::getline(in, url);
    ASSERT_TRUE(url.starts_with(tls ? "https://127.0.0.1:" : "http://127.0.0.1:")) << url;
    EXPECT_NE(banner.find("  server URL     " + url + "\n"), std::string::npos) << banner;
    EXPECT_EQ(std::filesystem::exists(ca_file), tls);
    if (tls) {
      EXPECT_NE(banner.find("  CA file        " + ca_file + "\n"), std::string::npos) << banner;
      // The API client below runs in this process, so the variable is set here and not for the
      // server.
      setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
    } else {
      unsetenv("SSL_CERT_FILE");
    }

    // The printed machine token reads the demo's production environment.
    const std::string marker = "  machine token  ";
    const size_t at = banner.find(marker);
    ASSERT_NE(at, std::string::npos);
    // The length is the newline's position less the start of the token. With the 17-character
    // marker at 100 and the newline at 150, it is 150 - 100 - 17 = 33.
    const std::string token_text =
        banner.substr(at + marker.size(), banner.find('\n', at) - at - marker.size());
    bk::Result<bk::vault::MachineToken> token = bk::vault::parseMachineToken(token_text);
    ASSERT_TRUE(token);
    bk::devserver::wire::MachineAccess access;
    bk::api::Reply listed = bk::api::newClient(url, token->AuthToken, "test")
                                .call("GET", "/machine/environments", nullptr, &access);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(access.environments.size(), 1u);
    EXPECT_EQ(access.environments[0].slug, "production");

    // Sign-ins are approved for the demo user at the first poll.
    bk::api::Client client = bk::api::newClient(url, "", "test");
    const bk::vault::PrivateKey device = bk::vault::newDeviceKey();
    const auto device_public = bk::vault::x25519PublicKey(device.get());
    bk::devserver::wire::LoginCreate create{
        bk::encoding::encodeBase64(device_public, bk::encoding::Base64::kStandard), "t"};
    bk::devserver::wire::LoginStart start;
    // The poll needs both the id and the poll token that this call returns.
    ASSERT_TRUE(client.call("POST", "/cli/logins", &create, &start));
    bk::devserver::wire::LoginPoll poll{start.pollToken};
    bk::devserver::wire::LoginApproved result;
    ASSERT_TRUE(client.call("POST", "/cli/logins/" + start.id + "/poll", &poll, &result));
    EXPECT_EQ(result.status, "approved");
    EXPECT_EQ(result.user.email, "demo@example.test");
    EXPECT_TRUE(bk::vault::openDeviceKeys(device.get(), start.id, result.sealed));

    kill(server.pid, SIGTERM);
    // Status 0 shows that the server handled SIGTERM and ended normally, since a child killed by
    // the signal would give -1. Waiting first also means the file checks below run after its
    // cleanup.
    EXPECT_EQ(wait(server.pid), 0);
    close(server.out);
    EXPECT_FALSE(std::filesystem::exists(url_file));
    EXPECT_FALSE(std::filesystem::exists(ca_file));
  }
  unsetenv("SSL_CERT_FILE");
  std::filesystem::remove_all(dir);
}

}  // namespace
