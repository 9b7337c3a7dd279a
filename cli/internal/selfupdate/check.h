// The daily background check for a new release, started before a command and finished after it.
#pragma once

#include <functional>
#include <ostream>
#include <string_view>

#include "cmdline/args.h"
#include "selfupdate/setup.h"
#include "update/manifest.h"
#include "update/source.h"

namespace bk::selfupdate {

// Runs once after the command has been reported; never changes the exit status.
using Finisher = std::function<void()>;

// Removes a ".old" program file left by an earlier update, then decides by itself whether to
// check; always returns a finisher, possibly one that does nothing.
Finisher startUpdateCheck(std::string_view command, const cmdline::Args& args, std::ostream& err);
Finisher startUpdateCheckWith(const UpdateSetup& setup, std::string_view command, const cmdline::Args& args,
                              std::ostream& err);

// True when a background check may run for this command in this environment.
bool backgroundAllowed(const UpdateSetup& setup, std::string_view command, const cmdline::Args& args,
                       std::ostream& err);

// True when the stream writes to a terminal: std::cout, std::cerr or std::clog whose file
// descriptor is one. Any other stream (a string stream, a file stream) is not.
bool interactive(std::ostream& stream);

// Installs the newer release after a command, or says in one line on `err` how to get it.
void backgroundInstall(const UpdateSetup& setup, update::Source& source, const update::Manifest& m,
                       std::ostream& err);

// True once a finisher stopped waiting for a check that had not ended. Its thread may still be
// inside libcurl or OpenSSL, so the process must then end without running exit handlers and
// static destructors, which would tear those libraries down under it.
bool updateCheckAbandoned();

// Waits until every background check started by this process has ended (for tests, which go
// on running after abandoning one).
void waitForBackgroundChecks();

}  // namespace bk::selfupdate
