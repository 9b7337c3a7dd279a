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
    "usage: brindlekeep-devserver [--port N] [--url-file PATH] [--tls] [--auto-approve]\n"
    "\n"
    "A stand-in for the brindlekeep service, for tests and demos only. It serves a small demo world\n"
    "from memory on 127.0.0.1 over plain HTTP (or HTTPS with --tls), stores nothing on disk, and\n"
    "forgets everything when it stops. It is not the real service and offers no security of its own.\n"
    "\n"
    "  --port N         listen on port N (default: a free port chosen by the system)\n"
    "  --url-file PATH  write the server URL to PATH once listening, for scripts\n"
    "  --tls            serve HTTPS with a certificate from a certificate authority made at start\n"
    "                   and thrown away at exit; its certificate is written to PATH.ca.pem (needs\n"
    "                   --url-file), for clients to trust through SSL_CERT_FILE\n"
    "  --auto-approve   approve every sign-in for the demo user without the browser page\n"
    "  --help           show this text\n"
    "\n"
    "Stop it with Ctrl-C.\n";

// Returns the exit status, so main can report and leave in one statement. Status 2 marks a bad
// command line; failures to start or to write a file give 1.
int usage(const std::string& problem) {
  std::cerr << "brindlekeep-devserver: " << problem << "\n" << kHelp;
  return 2;
}

// Written whole under a temporary name first, so a script polling for the file never reads half.
bool writeWhole(const std::string& path, const std::string& text) {
  // The temporary file sits beside the target, so the rename stays within one directory and
  // replaces an older file in one step.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text;
    // A failed open or write leaves the stream in an error state, which shows here after the
    // buffered text is pushed out. The block then closes the file before it is renamed.
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Port 0 asks the system for a free port.
  int port = 0;
  std::string url_file;
  bool auto_approve = false;
  bool tls = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it again as an option. With "--port 8080" at 1 and 2, i becomes 2 here and the loop goes on
    // at 3. Null means the option came last.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--port") {
      const char* v = value();
      if (v == nullptr) return usage("--port needs a value");
      try {
        size_t used = 0;
        // stoi stops at the first character that is not part of a number, so the count it used is
        // compared with the whole length: "80x" uses 2 of 3 and is refused. Empty text, or a
        // number too large for int, throws and ends in the same message.
        port = std::stoi(v, &used);
        if (used != std::strlen(v) || port < 0 || port > 65535) return usage("--port must be a port number");
      } catch (...) {
        return usage("--port must be a port number");
      }
    } else if (arg == "--url-file") {
      const char* v = value();
      if (v == nullptr) return usage("--url-file needs a value");
      url_file = v;
    } else if (arg == "--tls") {
      tls = true;
    } else if (arg == "--auto-approve") {
      auto_approve = true;
    } else {
      return usage("unknown argument " + std::string(arg));
    }
  }

  if (tls && url_file.empty())
    return usage("--tls needs --url-file: the CA certificate is written next to it");
  const std::string ca_file = tls ? url_file + ".ca.pem" : "";

  // The service's threads inherit this mask, so the signals reach only the wait below.
  sigset_t stop_signals;
  // Blocking must come before the server starts. It also keeps the default action from ending the
  // process before the files are removed. SIGHUP is included so that closing the terminal takes
  // the same orderly way out.
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  bk::devserver::World world;
  const bk::devserver::Demo demo = bk::devserver::seedDemo(world);
  // Has to be set before the world is moved into the server below.
  if (auto_approve) world.auto_approve_user = demo.user.id;
  const std::string token = demo.token.text;

  bk::devserver::Server server(std::move(world));
  if (bk::Status started = tls ? server.startTls(port) : server.start(port); !started) {
    std::cerr << "brindlekeep-devserver: " << started.error().message() << "\n";
    return 1;
  }
  // Read after the start, when a port chosen by the system is known.
  const std::string url = server.URL();
  // The CA file first: a script that sees the URL file may connect at once.
  if (tls && !writeWhole(ca_file, server.caPEM())) {
    std::cerr << "brindlekeep-devserver: could not write " << ca_file << "\n";
    return 1;
  }
  if (!url_file.empty() && !writeWhole(url_file, url + "\n")) {
    std::cerr << "brindlekeep-devserver: could not write " << url_file << "\n";
    return 1;
  }
  // A prefix for the sample commands below, so that they can be pasted into a shell; empty without
  // --tls.
  const std::string trust = tls ? "SSL_CERT_FILE=" + ca_file + " " : "";

  // The flush at the end matters because the process then blocks in the wait, and output to a pipe
  // could otherwise sit in the buffer.
  std::cout << "brindlekeep-devserver: stand-in service for tests and demos ("
            << (tls ? "HTTPS from a throwaway CA" : "plain HTTP") << ", loopback only, nothing stored)\n"
            << "\n"
            << "  server URL     " << url << "\n"
            << (tls ? "  CA file        " + ca_file + "\n" : "") << "  demo user      demo@example.test"
            << (auto_approve ? " (sign-ins are approved automatically)"
                             : " (approve sign-ins in the browser page)")
            << "\n"
            << "  machine token  " << token << "\n"
            << "                 (reads Web App / production)\n"
            << "\n"
            << "Try:\n"
            << "  " << trust << "brindlekeep login --server " << url << " --no-browser\n"
            << "  " << trust << "BRINDLEKEEP_SERVER=" << url
            << " BRINDLEKEEP_TOKEN=<machine token> brindlekeep export\n"
            << "\n"
            << "Press Ctrl-C to stop.\n"
            << std::flush;

  int received = 0;
  // A signal that arrived during start-up has stayed pending since it was blocked, so it is picked
  // up here at once and the normal shutdown still runs.
  sigwait(&stop_signals, &received);
  server.stop();
  // Removed after the server stops, so that a later script does not find the URL of a service that
  // is gone.
  if (!url_file.empty()) std::remove(url_file.c_str());
  if (tls) std::remove(ca_file.c_str());
  return 0;
}
