// brindlekeep-devserver: the stand-in service with a small demo world, for tests and demos.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "devserver/demo.h"
#include "devserver/server.h"

namespace {

constexpr std::string_view kHelp =
    "usage: brindlekeep-devserver [--port N] [--url-file PATH] [--auto-approve]\n"
    "\n"
    "A stand-in for the brindlekeep service, for tests and demos only. It serves a small demo world\n"
    "from memory over plain HTTP on 127.0.0.1, stores nothing on disk, and forgets everything when\n"
    "it stops. It is not the real service and offers no security of its own.\n"
    "\n"
    "  --port N         listen on port N (default: a free port chosen by the system)\n"
    "  --url-file PATH  write the server URL to PATH once listening, for scripts\n"
    "  --auto-approve   approve every sign-in for the demo user without the browser page\n"
    "  --help           show this text\n"
    "\n"
    "Stop it with Ctrl-C.\n";

int usage(const std::string& problem) {
  std::cerr << "brindlekeep-devserver: " << problem << "\n" << kHelp;
  return 2;
}

// Written whole under a temporary name first, so a script polling for the file never reads half.
bool writeURLFile(const std::string& path, const std::string& url) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << url << "\n";
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string url_file;
  bool auto_approve = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--port") {
      const char* v = value();
      if (v == nullptr) return usage("--port needs a value");
      try {
        size_t used = 0;
        port = std::stoi(v, &used);
        if (used != std::strlen(v) || port < 0 || port > 65535) return usage("--port must be a port number");
      } catch (...) {
        return usage("--port must be a port number");
      }
    } else if (arg == "--url-file") {
      const char* v = value();
      if (v == nullptr) return usage("--url-file needs a value");
      url_file = v;
    } else if (arg == "--auto-approve") {
      auto_approve = true;
    } else {
      return usage("unknown argument " + std::string(arg));
    }
  }

  // The service's threads inherit this mask, so the signals reach only the wait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  bk::devserver::World world;
  const bk::devserver::Demo demo = bk::devserver::seedDemo(world);
  if (auto_approve) world.auto_approve_user = demo.user.id;
  const std::string token = demo.token.text;

  bk::devserver::Server server(std::move(world));
  if (bk::Status started = server.start(port); !started) {
    std::cerr << "brindlekeep-devserver: " << started.error().message() << "\n";
    return 1;
  }
  const std::string url = server.URL();
  if (!url_file.empty() && !writeURLFile(url_file, url)) {
    std::cerr << "brindlekeep-devserver: could not write " << url_file << "\n";
    return 1;
  }

  std::cout << "brindlekeep-devserver: stand-in service for tests and demos (plain HTTP, loopback only, "
               "nothing stored)\n"
            << "\n"
            << "  server URL     " << url << "\n"
            << "  demo user      demo@example.test"
            << (auto_approve ? " (sign-ins are approved automatically)"
                             : " (approve sign-ins in the browser page)")
            << "\n"
            << "  machine token  " << token << "\n"
            << "                 (reads Web App / production)\n"
            << "\n"
            << "Try:\n"
            << "  brindlekeep login --server " << url << " --no-browser\n"
            << "  BRINDLEKEEP_SERVER=" << url << " BRINDLEKEEP_TOKEN=<machine token> brindlekeep export\n"
            << "\n"
            << "Press Ctrl-C to stop.\n"
            << std::flush;

  int received = 0;
  sigwait(&stop_signals, &received);
  server.stop();
  if (!url_file.empty()) std::remove(url_file.c_str());
  return 0;
}
