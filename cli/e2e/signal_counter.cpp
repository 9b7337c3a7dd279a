// A child for `run`'s signal tests: counts every signal a supervisor may forward, without letting
// any end it, and reports through files in DIR (each written whole, by renaming):
//   DIR/pid     its process id, once the handlers are in place
//   DIR/ignored the names of the signals it started with ignored, which it leaves ignored
//   DIR/seen    how many signals it has counted so far
//   DIR/counts  at the end, "NAME N" for each signal counted, in a fixed order
// It ends when DIR/done appears (or after a minute), with exit status CODE.
//
//   signal_counter DIR CODE
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr std::array<std::pair<int, const char*>, 6> kSignals = {{{SIGTERM, "TERM"},
                                                                  {SIGHUP, "HUP"},
                                                                  {SIGQUIT, "QUIT"},
                                                                  {SIGUSR1, "USR1"},
                                                                  {SIGUSR2, "USR2"},
                                                                  {SIGINT, "INT"}}};

volatile sig_atomic_t g_counts[NSIG];

extern "C" void count(int signal) { g_counts[signal] = g_counts[signal] + 1; }

void writeWhole(const std::string& path, const std::string& text) {
  { std::ofstream(path + ".tmp", std::ios::binary) << text; }
  std::filesystem::rename(path + ".tmp", path);
}

int total() {
  int n = 0;
  for (const auto& [signal, name] : kSignals) n += g_counts[signal];
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string dir = argv[1];
  struct sigaction action {};
  action.sa_handler = count;
  sigemptyset(&action.sa_mask);
  std::string ignored;
  for (const auto& [signal, name] : kSignals) {
    struct sigaction inherited {};
    sigaction(signal, nullptr, &inherited);
    if (inherited.sa_handler == SIG_IGN) {
      ignored += std::string(ignored.empty() ? "" : " ") + name;
      continue;
    }
    sigaction(signal, &action, nullptr);
  }
  writeWhole(dir + "/ignored", ignored);
  writeWhole(dir + "/pid", std::to_string(getpid()));

  int reported = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(dir + "/done") && std::chrono::steady_clock::now() < deadline) {
    if (const int n = total(); n != reported) writeWhole(dir + "/seen", std::to_string(reported = n));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string counts;
  for (const auto& [signal, name] : kSignals) {
    if (g_counts[signal] != 0) counts += std::string(name) + " " + std::to_string(g_counts[signal]) + "\n";
  }
  writeWhole(dir + "/counts", counts);
  return std::atoi(argv[2]);
}
