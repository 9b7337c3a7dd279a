# Warnings and sanitizer flags for our own targets only (bk_warnings is linked by every bk_* target).
# Warnings become errors only where we ask for it (scripts/test, CI): a newer compiler's false
# positive must not break someone else's build.
add_library(bk_warnings INTERFACE)
target_compile_options(bk_warnings INTERFACE -Wall -Wextra $<$<BOOL:${BK_WERROR}>:-Werror>)
# g++ 12 at -O3 reports `"literal" + std::string` as an overlapping memcpy (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(bk_warnings INTERFACE -Wno-restrict)
endif()

if(BK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(BK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BK_FUZZ needs clang")
  endif()
  # Coverage instrumentation everywhere; only fuzz targets link the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
