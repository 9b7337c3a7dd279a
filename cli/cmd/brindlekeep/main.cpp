// The entry point: everything happens in app::Run.
#include <iostream>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/version.h"
#include "build_config.h"

int main(int argc, char** argv) {
  bk::app::setVersion(bk::build::kVersion);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return bk::app::Run(arguments, std::cin, std::cout, std::cerr);
}
