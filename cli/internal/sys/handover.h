// What `run` hands to the fresh start of this program that supervises its child: the child's
// arguments and environment and the process's name, nothing else. The bytes go through an in-memory file from
// one image of the process to the next, so the reader checks every length it is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace bk::sys {

struct Handover {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  std::string name;  // the process's name before the fresh start (the kernel's comm), or empty
};

// Two lists of strings, each a 32-bit little-endian count followed by its strings, each a 32-bit
// little-endian length and its bytes; then the name, a 32-bit little-endian length and its bytes.
std::string encodeHandover(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           std::string_view name = {});

// The lists of encodeHandover, or "the handed-over run is damaged" when `bytes` is anything else:
// cut short, with bytes to spare, or without a program to run.
Result<Handover> decodeHandover(std::string_view bytes);

}  // namespace bk::sys
