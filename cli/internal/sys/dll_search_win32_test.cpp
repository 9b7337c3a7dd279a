// Once restrictLibrarySearch has run, a DLL beside the program is no longer loaded by name.
#include <windows.h>

#include <gtest/gtest.h>

#include "sys/dll_search.h"

namespace bk::sys {
namespace {

TEST(DllSearch, ADllBesideTheProgramIsNotLoadedOnceRestricted) {
  // bk_planted.dll is built beside this test program: the default search finds it there.
  HMODULE planted = LoadLibraryW(L"bk_planted.dll");
  ASSERT_NE(planted, nullptr) << "the fixture is not beside the test program";
  FreeLibrary(planted);

  ASSERT_TRUE(restrictLibrarySearch());
  EXPECT_EQ(LoadLibraryW(L"bk_planted.dll"), nullptr);
  EXPECT_EQ(LoadLibraryExW(L"bk_planted.dll", nullptr, 0), nullptr);
  // The system's own are still found.
  HMODULE system = LoadLibraryW(L"version.dll");
  EXPECT_NE(system, nullptr);
  if (system != nullptr) FreeLibrary(system);
}

}  // namespace
}  // namespace bk::sys
