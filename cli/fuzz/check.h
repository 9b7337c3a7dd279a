// A property every input must keep: a fuzz target that finds it broken stops there, and
// libFuzzer keeps the input and shows where.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace bk::fuzz {

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

}  // namespace bk::fuzz
