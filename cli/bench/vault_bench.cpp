// Vault throughput on typical inputs (a 30-byte name, a 60-byte value), with the raw primitive
// floor of an item (one HKDF and two AES-256-GCM opens of the item's sizes) measured in the same
// run, so that the cost of the formats around the cryptography shows as a ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "devserver/forge/forge.h"
#include "encoding/base64.h"
#include "vault/binding.h"
#include "vault/envelope.h"
#include "vault/item.h"
#include "vault/kdf.h"
#include "vault/labels.h"
#include "vault/machine.h"
#include "vault/sealed_box.h"

namespace {

using namespace bk;

constexpr std::string_view kEnv = "0190a1b2-0000-7000-8000-0000000000e0";
constexpr std::string_view kItem = "0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b";
constexpr std::string_view kToken = "0190a1b2-0000-7000-8000-0000000000d0";
constexpr std::string_view kCreator = "0190a1b2-0000-7000-8000-00000000000a";
const std::string kName(30, 'N');
const std::string kValue(60, 'v');

struct TypicalItem {
  vault::SecretBytes env_key = devserver::newSymmetricKey();
  vault::EncryptedItem item = *vault::encryptItemWithKey(env_key, kEnv, 3, kItem, 2, kName, kValue, "");
};

const TypicalItem& typical() {
  static const TypicalItem item;
  return item;
}

// The cryptography of one item and nothing else: the wrapping-key derivation and the two opens,
// each open keyed afresh, with the sizes and associated data the real item has.
void BM_PrimitiveFloor(benchmark::State& state) {
  const TypicalItem& t = typical();
  const auto wrapped = *encoding::decodeBase64(t.item.WrappedKey, encoding::Base64::kStandard);
  const auto content = *encoding::decodeBase64(t.item.Ciphertext, encoding::Base64::kStandard);
  const std::string key_aad = "\x01" + vault::makeBinding(vault::label::kItemKey, {kEnv, 3, kItem});
  const std::string data_aad = "\x01" + vault::makeBinding(vault::label::kItemData, {kItem, 2});
  const std::string info = std::string(vault::kLabelPrefix) + std::string(vault::label::kItemKeyWrap);
  vault::AesGcm gcm;
  std::vector<uint8_t> item_key(32), plaintext(content.size() - vault::kMinEnvelopeSize);
  const std::span<const uint8_t> w(wrapped), c(content);
  for (auto _ : state) {
    const auto wrapping_key = vault::hkdfSha256(t.env_key, {}, vault::asBytes(info), 32);
    gcm.setKey(*wrapping_key);
    bool ok = gcm.open(w.subspan(1, 12), vault::asBytes(key_aad), w.subspan(13), item_key);
    gcm.setKey(item_key);
    ok = gcm.open(c.subspan(1, 12), vault::asBytes(data_aad), c.subspan(13), plaintext) && ok;
    if (!ok) state.SkipWithError("floor open failed");
    benchmark::DoNotOptimize(plaintext.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrimitiveFloor);

void BM_DecryptItem(benchmark::State& state) {
  const TypicalItem& t = typical();
  for (auto _ : state) {
    auto data = vault::decryptItem(t.env_key, kEnv, 3, kItem, 2, t.item.WrappedKey, t.item.Ciphertext);
    if (!data) state.SkipWithError("decrypt failed");
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecryptItem);

// The way a listing decrypts: one decryptor per environment key, reused for every item.
void BM_DecryptItemPerEnvironment(benchmark::State& state) {
  const TypicalItem& t = typical();
  vault::ItemDecryptor decryptor(t.env_key, kEnv);
  for (auto _ : state) {
    auto data = decryptor.decrypt(3, kItem, 2, t.item.WrappedKey, t.item.Ciphertext);
    if (!data) state.SkipWithError("decrypt failed");
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecryptItemPerEnvironment);

void BM_Decrypt(benchmark::State& state) {
  const vault::SecretBytes key = devserver::newSymmetricKey();
  const std::string binding = vault::makeBinding(vault::label::kItemData, {kItem, 2});
  const std::string envelope = vault::encrypt(key, vault::asBytes(kValue), binding);
  for (auto _ : state) {
    auto plaintext = vault::decrypt(key, envelope, binding);
    benchmark::DoNotOptimize(plaintext);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Decrypt);

void BM_Open(benchmark::State& state) {
  const vault::PrivateKey recipient = devserver::newX25519Key();
  const std::string binding =
      vault::makeBinding(vault::label::kEnvironmentKeyUser, {kEnv, 3, kCreator, kCreator});
  const std::string box =
      devserver::seal(devserver::publicKeyOf(recipient.get()), devserver::newSymmetricKey(), binding);
  for (auto _ : state) {
    auto key = vault::open(recipient.get(), box, binding);
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Open);

void BM_HKDF(benchmark::State& state) {
  const vault::SecretBytes key = devserver::newSymmetricKey();
  for (auto _ : state) {
    auto derived = vault::HKDF(key, vault::label::kItemKeyWrap);
    benchmark::DoNotOptimize(derived);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HKDF);

void BM_NameIndex(benchmark::State& state) {
  const vault::SecretBytes key = devserver::newSymmetricKey();
  for (auto _ : state) {
    auto index = vault::nameIndex(key, kName);
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NameIndex);

// A token whose environment key was replaced 49 times: one base step and 49 links.
void BM_ChainWalk50(benchmark::State& state) {
  const devserver::UserKeys creator = devserver::newUserKeys();
  const devserver::IssuedMachineToken issued =
      devserver::newMachineToken(devserver::publicKeyOf(creator.Signing.get()));
  const auto token = vault::parseMachineToken(issued.Text);
  std::vector<vault::SecretBytes> keys;
  std::vector<vault::MachineStep> chain;
  for (int64_t version = 1; version <= 50; ++version) {
    keys.push_back(devserver::newSymmetricKey());
    chain.push_back(version == 1
                        ? devserver::machineBaseStep(creator.Signing.get(), kCreator, issued.PublicKey,
                                                     kToken, kEnv, version, keys.back())
                        : devserver::machineLinkStep(keys[keys.size() - 2], issued.PublicKey, kToken, kEnv,
                                                     version, keys.back()));
  }
  for (auto _ : state) {
    auto key = token->openEnvironment(kToken, kCreator, kEnv, 50, chain);
    if (!key) state.SkipWithError("walk failed");
    benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChainWalk50);

// Prints the usual table, then each item benchmark's CPU time as a multiple of the primitive
// floor's (CPU time, as the machine running it may be shared).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One figure per benchmark: the mean when repetitions are aggregated, else the single run.
    for (const Run& run : runs) {
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (mean || (run.run_type == Run::RT_Iteration && run.iterations > 0)) {
        per_item_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto floor = per_item_.find("BM_PrimitiveFloor");
    if (floor == per_item_.end() || floor->second <= 0) return;
    for (const char* name : {"BM_DecryptItem", "BM_DecryptItemPerEnvironment"}) {
      const auto it = per_item_.find(name);
      if (it != per_item_.end())
        std::printf("%s / primitive floor (CPU time): %.2fx\n", name, it->second / floor->second);
    }
  }

 private:
  std::map<std::string, double> per_item_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
