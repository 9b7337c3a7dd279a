// SHA-256.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace bk::crypto {

using Digest = std::array<uint8_t, 32>;

// Both overloads give the same digest for the same bytes; empty input is valid.
Digest sha256(std::span<const uint8_t> data);
Digest sha256(std::string_view data);

}  // namespace bk::crypto
