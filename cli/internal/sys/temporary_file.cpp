#include "sys/temporary_file.h"

namespace bk::sys {

std::string randomName(uint64_t bits, RandomPart kind) {
  if (kind == RandomPart::kDigits) return std::to_string(static_cast<uint32_t>(bits));
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name;
  for (int i = 0; i < 6; ++i, bits /= kAlphabet.size()) name.push_back(kAlphabet[bits % kAlphabet.size()]);
  return name;
}

}  // namespace bk::sys
