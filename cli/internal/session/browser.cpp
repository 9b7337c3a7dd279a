#include "session/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bk::session {
namespace {

// Never handed to another program.
bool isCredentialVariable(std::string_view entry) {
  for (std::string_view name :
       {"BRINDLEKEEP_TOKEN", "BRINDLEKEEP_CF_ACCESS_CLIENT_ID", "BRINDLEKEEP_CF_ACCESS_CLIENT_SECRET"}) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return true;
  }
  return false;
}

std::string openerProgram() {
  const char* browser = std::getenv("BROWSER");
  return browser != nullptr && *browser != '\0' ? browser : "xdg-open";
}

}  // namespace

Status openBrowser(std::string_view link) {
  // Everything the intermediate child needs is prepared here: after fork it only spawns and exits.
  std::string program = openerProgram();
  std::string argument(link);
  std::vector<char*> argv = {program.data(), argument.data(), nullptr};
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!isCredentialVariable(*e)) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return Error("could not start the browser");
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return Error("could not start the browser");
  }
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  // A short-lived child starts the opener and exits at once, so the opener is inherited by init
  // and never lingers here as a zombie; the child's status says whether the start succeeded.
  Status result = Error("could not start the browser");
  const pid_t child = ::fork();
  if (child == 0) {
    pid_t opener = 0;
    const int rc = posix_spawnp(&opener, argv[0], &actions, &attr, argv.data(), envp.data());
    ::_exit(rc == 0 ? 0 : 127);
  }
  if (child > 0) {
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) result = ok();
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

}  // namespace bk::session
