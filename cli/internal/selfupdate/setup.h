// What the self-update glue takes from the build and from the machine, gathered in one value so
// that tests can point it at their own release server, keys and program file.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "cmdline/args.h"
#include "errors/errors.h"
#include "update/source.h"

namespace bk::selfupdate {

struct UpdateSetup {
  std::string version;    // the program's own version text
  std::string keys;       // the trusted release-signing key list
  std::string packaging;  // "deb", "rpm" or empty
  std::string os, arch;   // the platform whose archive is taken

  // The update-source factory: every Source comes from here. Call it on the main thread only
  // (making a libcurl handle may run libcurl's global set-up, which is not thread-safe).
  std::function<update::Source()> source;
  // The server this invocation talks to, for its arguments: the Access service token in the
  // environment is that server's credential.
  std::function<std::string(const cmdline::Args&)> invocationServer;
  // The running program's file, symbolic links resolved.
  std::function<Result<std::string>()> executable;
  // Whether a stream is a terminal.
  std::function<bool(std::ostream&)> interactive;

  std::chrono::milliseconds commandLimit{300'000};  // `update`: fetch and install
  std::chrono::milliseconds fetchLimit{5'000};      // background manifest fetch
  std::chrono::milliseconds waitLimit{2'000};       // the finisher's wait for it
  std::chrono::milliseconds installLimit{120'000};  // background installation
};

// A Source for the default server built into the program, named by the program's User-Agent.
update::Source newUpdateSource();

// A Source from the setup's factory that carries the Access service token only when the release
// server has the origin (scheme, host, port) of the server this invocation talks to.
update::Source sourceFor(const UpdateSetup& setup, const cmdline::Args& args);

// The setup of this build: its version, keys, packaging and platform, newUpdateSource, the real
// program path and terminal test.
UpdateSetup updateSetup();

// True when the key list holds at least one entry (well formed or not).
bool hasKeyEntries(std::string_view keys);

}  // namespace bk::selfupdate
