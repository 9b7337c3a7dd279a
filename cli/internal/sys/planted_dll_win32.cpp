// A DLL that the DLL-search test (dll_search_win32_test.cpp) places beside the test program.
#include <windows.h>

extern "C" __declspec(dllexport) int bkPlanted() { return 1; }
