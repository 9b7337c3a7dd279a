// Fetching and decrypting every secret of an environment over the stand-in service on loopback,
// for 1 000 and 100 000 items: items per second end to end, and where the client's time goes.
// The shares come from a decode-only and a decrypt-only pass over the very pages served; what
// remains of the end-to-end time is waiting (transfer, the service's own work, scheduling).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "devserver/forge/forge.h"
#include "devserver/service.h"
#include "json/json.h"
#include "session/secrets.h"
#include "session/session.h"
#include "vault/item.h"

namespace {

using namespace bk;
using Clock = std::chrono::steady_clock;

constexpr char kEnv[] = "0190a1b2-0000-7000-8000-0000000000e0";
constexpr int kPageSize = 200;

// The page records as the client reads them.
struct ItemPage {
  std::vector<session::Item> Items;
  static constexpr auto json_fields() { return std::tuple{json::Field{"items", &ItemPage::Items}}; }
};
struct CursorOf {
  std::string NextCursor;
  static constexpr auto json_fields() { return std::tuple{json::Field{"nextCursor", &CursorOf::NextCursor}}; }
};
struct ServedPage {
  std::vector<session::Item> items;
  std::string nextCursor;
  static constexpr auto json_fields() {
    return std::tuple{json::Field{"items", &ServedPage::items},
                      json::OmitEmpty{"nextCursor", &ServedPage::nextCursor}};
  }
};

// One environment of `count` typical items (30-byte names, 60-byte values) served page by page.
struct Served {
  vault::SecretBytes key = devserver::newSymmetricKey();
  std::vector<std::string> pages;  // body of page i; the cursor of page i is its decimal index
  std::unique_ptr<devserver::Service> service;

  explicit Served(size_t count) {
    std::vector<session::Item> items;
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      char id[48];
      std::snprintf(id, sizeof id, "0190a1b2-c3d4-7e5f-8a6b-%012zx", i);
      char name[48];
      std::snprintf(name, sizeof name, "SECRET_%023zu", count - i);
      const vault::EncryptedItem e =
          *vault::encryptItemWithKey(key, kEnv, 3, id, 1, name, std::string(60, 'v'), "");
      items.push_back({id, 3, 3, e.WrappedKey, e.Ciphertext, 1});
    }
    for (size_t first = 0; first < count || first == 0; first += kPageSize) {
      ServedPage page;
      page.items.assign(items.begin() + static_cast<long>(first),
                        items.begin() + static_cast<long>(std::min(count, first + kPageSize)));
      if (first + kPageSize < count) page.nextCursor = std::to_string(pages.size() + 1);
      pages.push_back(json::encode(page));
      if (count == 0) break;
    }
    service = std::make_unique<devserver::Service>([this](const devserver::Request& r) {
      const std::string cursor = r.param("cursor");
      const size_t index = cursor.empty() ? 0 : std::stoul(cursor);
      if (index >= pages.size()) return devserver::respond(404, "{}");
      return devserver::respond(200, pages[index]);
    });
    if (!service->start()) std::abort();
  }

  session::Session session() const {
    session::Session s;
    s.Client.emplace(api::newClient(service->URL(), "bench-token", "brindlekeep-cli/bench"));
    return s;
  }
};

Served& served(size_t count) {
  static std::map<size_t, std::unique_ptr<Served>> cache;
  auto& slot = cache[count];
  if (!slot) slot = std::make_unique<Served>(count);
  return *slot;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What the client does with the JSON of the pages: the page check, the cursor and the items.
double decodeOnly(const Served& s, std::vector<session::Item>& items) {
  const auto start = Clock::now();
  for (const std::string& raw : s.pages) {
    if (!json::parseRoot(
            raw, [](void*, const json::Node&) { return ok(); }, nullptr))
      std::abort();
    CursorOf cursor;
    ItemPage page;
    if (!json::decode(raw, page) || !json::decode(raw, cursor)) std::abort();
    items.insert(items.end(), page.Items.begin(), page.Items.end());
  }
  return seconds(Clock::now() - start);
}

// What the client does with the cryptography: one decryptor per environment key.
double decryptOnly(const Served& s, const std::vector<session::Item>& items) {
  const auto start = Clock::now();
  vault::ItemDecryptor decryptor(s.key, kEnv);
  for (const session::Item& item : items) {
    auto data = decryptor.decrypt(item.KeyVersion, item.ID, item.Revision, item.WrappedKey, item.Ciphertext);
    if (!data) std::abort();
    benchmark::DoNotOptimize(data);
  }
  return seconds(Clock::now() - start);
}

void BM_Secrets(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  Served& s = served(count);
  session::Session session = s.session();
  session::Environment env;
  env.ID = kEnv;
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    Result<std::vector<session::Secret>> secrets = session::secrets(session, env, s.key);
    total += seconds(Clock::now() - start);
    if (!secrets || secrets->size() != count || !session.Unreadable.empty()) {
      state.SkipWithError("Secrets failed");
      return;
    }
    benchmark::DoNotOptimize(secrets->data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));

  // The best of a few passes, so that one cold pass does not stand for the steady state.
  double json = 1e9, crypto = 1e9;
  for (int pass = 0; pass < 5; ++pass) {
    std::vector<session::Item> items;
    json = std::min(json, decodeOnly(s, items));
    crypto = std::min(crypto, decryptOnly(s, items));
  }
  const double perCall = total / static_cast<double>(state.iterations());
  state.counters["json_share"] = json / perCall;
  state.counters["crypto_share"] = crypto / perCall;
  state.counters["wait_share"] = std::max(0.0, 1 - (json + crypto) / perCall);
  state.counters["pages"] = static_cast<double>(s.pages.size());
}
BENCHMARK(BM_Secrets)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
