// Chain walking: a JSON document {"current": N, "chain": [steps]} is read with the JSON reading
// rules and walked for a fixed token. A walk succeeds only to a 32-byte key.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "vault/machine.h"
#include "vault_fixture.h"

namespace {

struct Input {
  int64_t Current = 0;
  std::vector<bk::vault::MachineStep> Chain;
  static constexpr auto json_fields() {
    return std::tuple{bk::json::Field{"current", &Input::Current}, bk::json::Field{"chain", &Input::Chain}};
  }
};

const bk::vault::MachineToken& token() {
  static const bk::vault::MachineToken parsed = [] {
    const auto& creator = bk::fuzz::AccountKeys();
    auto t = bk::vault::parseMachineToken(
        bk::devserver::machineTokenFromSecret(bk::fuzz::tokenSecret(),
                                              bk::devserver::publicKeyOf(creator.Signing.get()))
            .Text);
    if (!t) std::abort();
    return std::move(*t);
  }();
  return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input;
  if (!bk::json::decode(std::string_view(reinterpret_cast<const char*>(data), size), input)) return 0;
  const auto key = token().openEnvironment(bk::fuzz::kTokenId, bk::fuzz::kUserId, bk::fuzz::kEnvironmentId,
                                           input.Current, input.Chain);
  if (key.ok() && key->size() != 32) std::abort();
  return 0;
}
