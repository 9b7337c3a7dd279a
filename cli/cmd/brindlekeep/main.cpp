// The entry point: everything happens in frontend::Run.
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "build_config.h"
#include "buildinfo/version.h"
#include "frontend/run.h"
#include "selfupdate/check.h"

int main(int argc, char** argv) {
  // Keys and tokens live in this process: no core file and no debugger of another user may read
  // them. A started program gets its own default back, since exec resets this.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  bk::buildinfo::setVersion(bk::build::kVersion);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const int code = bk::frontend::run(arguments, std::cin, std::cout, std::cerr);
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
