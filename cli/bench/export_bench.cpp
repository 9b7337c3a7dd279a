// The floor for `export --format json`: the same JSON and cryptographic work the command does
// (decode the item pages, decrypt every item, sort, write the document), without the process,
// the session or the network. scripts/bench/commands compares the binary against it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "commands/export_format.h"
#include "devserver/forge/forge.h"
#include "json/json.h"
#include "session/secrets.h"
#include "vault/item.h"

namespace {

using namespace bk;

// The same ID goes into encryption and into the decryptor. It is part of what an item's wrapped
// key is bound to, so a mismatch would make decryption fail.
constexpr char kEnv[] = "0190a1b2-0000-7000-8000-0000000000e0";

struct ItemPage {
  std::vector<session::Item> Items;
  static constexpr auto json_fields() { return std::tuple{json::Field{"items", &ItemPage::Items}}; }
};

// Encrypts `count` items under one fresh key and keeps the encoded pages beside it, since the
// pages can be opened only with that key.
struct Fixture {
  vault::SecretBytes key = devserver::newSymmetricKey();
  std::vector<std::string> pages;

  explicit Fixture(size_t count) {
    ItemPage page;
    for (size_t i = 0; i < count; ++i) {
      char id[48];
      // Twelve hex digits complete a UUID-shaped ID, unique per item: i = 255 ends in
      // 0000000000ff.
      std::snprintf(id, sizeof id, "0190a1b2-c3d4-7e5f-8a6b-%012zx", i);
      char name[40];
      // Seven characters plus 23 digits make 30. The zero padding makes name order equal number
      // order, so the timed sort gets input already in order.
      std::snprintf(name, sizeof name, "SECRET_%023zu", i);
      const vault::EncryptedItem e = *vault::encryptItemWithKey(
          key, kEnv, 1, id, 1, name, std::string(60, static_cast<char>('a' + i % 26)), "");
      page.Items.push_back({id, 1, 1, e.WrappedKey, e.Ciphertext, 1});
      // A page closes at 200 items or at the last one: 450 items give pages of 200, 200 and 50.
      if (page.Items.size() == 200 || i + 1 == count) {
        pages.push_back(json::encode(page));
        page.Items.clear();
      }
    }
  }
};

// The library may call a benchmark function several times while settling on an iteration count;
// the cache keeps the slow encryption to one run per count.
Fixture& fixture(size_t count) {
  static std::map<size_t, std::unique_ptr<Fixture>> cache;
  auto& slot = cache[count];
  if (!slot) slot = std::make_unique<Fixture>(count);
  return *slot;
}

// Counts what it is given and keeps none of it.
class NullBuffer : public std::streambuf {
 protected:
  // Reporting all n characters as taken keeps the stream from setting its error state.
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int overflow(int c) override { return c; }
};

void BM_ExportJsonWork(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  Fixture& f = fixture(count);
  NullBuffer sink;
  std::ostream out(&sink), err(&sink);
  for (auto _ : state) {
    // Declared inside the loop so that every iteration pays for its own allocations and decoding.
    std::vector<session::Item> items;
    for (const std::string& raw : f.pages) {
      ItemPage page;
      if (!json::decode(raw, page)) std::abort();
      std::move(page.Items.begin(), page.Items.end(), std::back_inserter(items));
    }
    vault::ItemDecryptor decryptor(f.key, kEnv);
    std::vector<session::Secret> secrets;
    secrets.reserve(items.size());
    for (session::Item& item : items) {
      Result<vault::ItemData> data =
          decryptor.decrypt(item.KeyVersion, item.ID, item.Revision, item.WrappedKey, item.Ciphertext);
      if (!data) std::abort();
      session::Secret s;
      static_cast<vault::ItemData&>(s) = std::move(*data);
      // The item is moved only after decrypt has read its fields.
      s.Item = std::move(item);
      secrets.push_back(std::move(s));
    }
    std::sort(secrets.begin(), secrets.end(),
              [](const session::Secret& a, const session::Secret& b) { return a.Name < b.Name; });
    if (!commands::writeExport(out, err, "json", secrets, commands::DangerousNames::skip)) std::abort();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_ExportJsonWork)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
