// Machine-token texts: arbitrary bytes never crash the parser, and a parsed token always has a
// 43-character bearer token.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vault/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto token =
      bk::vault::parseMachineToken(std::string_view(reinterpret_cast<const char*>(data), size));
  if (token.ok() && (token->AuthToken.size() != 43 || !token->privateKey)) std::abort();
  return 0;
}
