#include "selfupdate/check.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>

#include "selfupdate/command.h"
#include "selfupdate/state.h"
#include "session/machine.h"
#include "sys/environment.h"
#include "sys/files.h"
#include "sys/terminal.h"
#include "text/sanitize.h"
#include "update/install.h"
#include "update/version.h"

namespace bk::selfupdate {
namespace {

using namespace std::chrono_literals;

constexpr auto kCheckInterval = 24h;

// `completion` runs from shell startup files, where nothing may wait or print.
constexpr std::array<std::string_view, 9> kNoCheckCommands = {
    "update", "version", "--version", "help", "-h", "--help", "run", "login", "completion"};
constexpr std::array<const char*, 8> kCIMarkers = {"CI",        "BUILD_NUMBER", "RUN_ID",   "GITHUB_ACTIONS",
                                                   "GITLAB_CI", "BUILDKITE",    "TF_BUILD", "JENKINS_URL"};

bool setNonEmpty(const char* name) { return !sys::environmentValue(name).empty(); }

encoding::TimePoint now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// Both are trivially destructible, so a detached thread may still touch them while the process
// ends.
std::atomic<bool> abandoned{false};
std::atomic<int> running{0};

// The work of the background thread. It owns everything it touches: the Source (shared with
// the finisher, which uses it only after taking the result) and the promise of the result.
struct ManifestFetch {
  std::shared_ptr<update::Source> source;
  std::promise<Result<update::Manifest>> slot;
  std::chrono::milliseconds limit;

  void run() && {
    auto src = std::move(source);
    auto out = std::move(slot);
    Result<update::Manifest> latest = src->latest(update::Context::withTimeout(limit));
    src.reset();
    out.set_value(std::move(latest));
  }
};

// One background fetch of the manifest and its one result. A finisher that stops waiting
// detaches the thread, which then ends on its own within the fetch's deadline.
class BackgroundCheck {
 public:
  BackgroundCheck(std::shared_ptr<update::Source> src, std::chrono::milliseconds limit) : source(src) {
    std::promise<Result<update::Manifest>> slot;
    result = slot.get_future();
    running.fetch_add(1);
    try {
      thread = std::thread([task = ManifestFetch{std::move(src), std::move(slot), limit}]() mutable {
        std::move(task).run();
        running.fetch_sub(1);
        running.notify_all();
      });
    } catch (const std::system_error&) {
      running.fetch_sub(1);
      throw;
    }
  }
  BackgroundCheck(const BackgroundCheck&) = delete;
  BackgroundCheck& operator=(const BackgroundCheck&) = delete;
  ~BackgroundCheck() { abandon(); }

  void abandon() {
    if (!thread.joinable()) return;
    abandoned = true;
    thread.detach();
  }

  std::shared_ptr<update::Source> source;
  std::future<Result<update::Manifest>> result;
  std::thread thread;
};

}  // namespace

bool interactive(std::ostream& stream) {
  const std::streambuf* buf = stream.rdbuf();
  if (buf == nullptr) return false;
  if (buf == std::cerr.rdbuf() || buf == std::clog.rdbuf())
    return sys::isTerminal(sys::StandardStream::kError);
  if (buf == std::cout.rdbuf()) return sys::isTerminal(sys::StandardStream::kOutput);
  return false;
}

bool backgroundAllowed(const UpdateSetup& setup, std::string_view command, const cmdline::Args& args,
                       std::ostream& err) {
  for (std::string_view c : kNoCheckCommands) {
    if (command == c) return false;
  }
  if (!update::parseVersion(setup.version) || !hasKeyEntries(setup.keys)) return false;
  if (setNonEmpty("BRINDLEKEEP_NO_UPDATE_CHECK")) return false;
  if (!session::tokenFrom(args).empty()) return false;
  for (const char* marker : kCIMarkers) {
    if (setNonEmpty(marker)) return false;
  }
  return setup.interactive(err);
}

void backgroundInstall(const UpdateSetup& setup, update::Source& source, const update::Manifest& m,
                       std::ostream& err) {
  Result<Installer> inst = newInstaller(setup);
  if (!inst) return;
  const std::string& current = setup.version;
  if (inst->method.managed()) {
    err << "brindlekeep: version " << m.Version << " is available (you have " << current
        << "). Update with: " << inst->method.Command << "\n";
  } else if (std::string why = inst->blocked(); !why.empty()) {
    err << "brindlekeep: version " << m.Version << " is available (you have " << current << "), but "
        << text::sanitize(why) << "\n";
  } else if (Status s = inst->install(update::Context::withTimeout(setup.installLimit), source, m, setup.os,
                                      setup.arch);
             !s) {
    err << "brindlekeep: could not update to " << m.Version << ": " << text::sanitize(s.error().message())
        << ". Run `brindlekeep update` to try again.\n";
  } else {
    err << "brindlekeep: updated from " << current << " to " << m.Version << ".\n";
  }
  err.flush();
}

Finisher startUpdateCheckWith(const UpdateSetup& setup, std::string_view command, const cmdline::Args& args,
                              std::ostream& err) {
  if (Result<std::string> exe = setup.executable()) {
    sys::removeIfOwnedLike(*exe + ".old", *exe);  // left by the last update, never another user's file
    update::removeAbandonedTemporaries(*exe);
  }
  if (!backgroundAllowed(setup, command, args, err)) return [] {};

  const LastCheck last = loadUpdateState();
  const encoding::TimePoint t = now();
  if (last.checkedAt && *last.checkedAt <= t && *last.checkedAt > t - kCheckInterval &&
      !update::newer(setup.version, last.latest)) {
    return [] {};
  }

  std::shared_ptr<BackgroundCheck> check;
  try {
    check = std::make_shared<BackgroundCheck>(std::make_shared<update::Source>(sourceFor(setup, args)),
                                              setup.fetchLimit);
  } catch (const std::system_error&) {
    return [] {};  // no thread to be had: skip the check this time
  }
  return [setup, check, &err] {
    if (!check->result.valid()) return;
    if (check->result.wait_for(setup.waitLimit) != std::future_status::ready) {
      check->abandon();
      return;
    }
    check->thread.join();
    Result<update::Manifest> latest = check->result.get();
    if (!latest) return;
    saveUpdateState(now(), latest->Version);
    if (update::newer(setup.version, latest->Version)) backgroundInstall(setup, *check->source, *latest, err);
  };
}

Finisher startUpdateCheck(std::string_view command, const cmdline::Args& args, std::ostream& err) {
  return startUpdateCheckWith(updateSetup(), command, args, err);
}

bool updateCheckAbandoned() { return abandoned; }

void waitForBackgroundChecks() {
  for (int n = running.load(); n != 0; n = running.load()) running.wait(n);
}

}  // namespace bk::selfupdate
