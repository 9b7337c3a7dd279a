// libgcrypt is set up once per process before its first use; every primitive here calls
// ensureLibrary() first. Not part of crypto's interface.
#pragma once

namespace bk::crypto {

void ensureLibrary();

// Stops the program: a primitive failed in a way no input can cause.
[[noreturn]] void fail(const char* message);

}  // namespace bk::crypto
