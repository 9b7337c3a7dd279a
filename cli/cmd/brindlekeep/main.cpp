// The entry point: everything happens in frontend::run, or, in the fresh start that `run` hands
// its child over to, frontend::superviseHandedOver.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "buildinfo/version.h"
#include "frontend/run.h"
#include "selfupdate/check.h"
#include "sys/dll_search.h"
#include "sys/environment.h"
#include "sys/process.h"

int main(int argc, char** argv) {
  // Before any library is loaded by name: never from the program's folder or the current one.
  if (const bk::Status restricted = bk::sys::restrictLibrarySearch(); !restricted) {
    std::fprintf(stderr, "brindlekeep: %s\n", restricted.error().message().c_str());
    return 1;
  }
  bk::sys::setUpProcess();
  bk::buildinfo::setVersion(bk::build::kVersion);
  std::optional<bk::Result<bk::sys::Handover>> handedOver = bk::sys::takeHandover();
  const int code = handedOver
                       ? bk::frontend::superviseHandedOver(std::move(*handedOver), std::cerr)
                       : bk::frontend::run(bk::sys::arguments(argc, argv), std::cin, std::cout, std::cerr);
  // `run` whose child Ctrl-C or Ctrl-\ ended ends the same way: a shell loop around it stops.
  if (const int signal = bk::sys::interruptThatEndedTheChild(); signal != 0 && code == 128 + signal) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    bk::sys::endBySignal(signal);
  }
  if (bk::selfupdate::updateCheckAbandoned()) {
    // The release check still runs on its own thread, inside libcurl or OpenSSL. A normal exit
    // would run their exit handlers and the static destructors under it; end here instead, with
    // every stream flushed.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
