// The cryptographic random source.
#pragma once

#include <cstdint>
#include <span>

namespace bk::crypto {

// Fills `out` with unpredictable bytes.
void randomBytes(std::span<uint8_t> out);

}  // namespace bk::crypto
