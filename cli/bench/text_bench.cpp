// The per-character Unicode work on the client's paths: member names matched under case folding
// (every member the JSON reader does not find by exact name), quoting for messages, trimming and
// upper-casing variable names. Bytes per second over ASCII and over mixed-script text.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "commands/dangerous.h"
#include "json/json.h"
#include "text/quote.h"
#include "text/space.h"

namespace {

using namespace bk;

// Latin with accents, Greek, Cyrillic, CJK and an emoji, about 1 KiB.
std::string mixedText() {
  std::string s;
  while (s.size() < 1024) {
    s += "Stra\xC3\x9F"
         "e caf\xC3\xA9 \xCE\x9A\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5 \xD0\x9C\xD0\xB8\xD1\x80 "
         "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82 ";
  }
  return s;
}

std::string asciiText() {
  std::string s;
  while (s.size() < 1024) s += "The quick brown fox jumps over the lazy dog, 0123456789. ";
  return s;
}

// Pairs as the reader meets them: equal but for case, or different from the first character.
void BM_FoldEqual(benchmark::State& state, bool mixed) {
  const std::vector<std::pair<std::string, std::string>> pairs =
      mixed ? std::vector<std::pair<std::string, std::string>>{
                  {"\xC3\x89tat_\xCE\xA3\xCE\xA4\xCE\x9F\xCE\x99\xCE\xA7\xCE\x95\xCE\x99\xCE\x9F",
                   "\xC3\xA9TAT_\xCF\x83\xCF\x84\xCE\xBF\xCE\xB9\xCF\x87\xCE\xB5\xCE\xB9\xCE\xBF"},
                  {"\xD0\x9F\xD0\xA0\xD0\x9E\xD0\x95\xD0\x9A\xD0\xA2", "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82"},
                  {"\xE2\x84\xAA" "elvinName", "kelvinname"},
              }
            : std::vector<std::pair<std::string, std::string>>{
                  {"nextCursor", "NextCursor"}, {"wrappedKey", "WrappedKey"}, {"id", "ID"}, {"items", "name"}};
  size_t bytes = 0;
  for (const auto& [a, b] : pairs) bytes += a.size() + b.size();
  for (auto _ : state) {
    for (const auto& [a, b] : pairs) benchmark::DoNotOptimize(json::foldEqual(a, b));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK_CAPTURE(BM_FoldEqual, ascii, false);
BENCHMARK_CAPTURE(BM_FoldEqual, mixed, true);

void BM_Quote(benchmark::State& state, bool mixed) {
  const std::string s = mixed ? mixedText() : asciiText();
  for (auto _ : state) benchmark::DoNotOptimize(text::quote(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK_CAPTURE(BM_Quote, ascii, false);
BENCHMARK_CAPTURE(BM_Quote, mixed, true);

void BM_TrimSpace(benchmark::State& state) {
  const std::string s = "\xE3\x80\x80\xC2\xA0 \t" + mixedText() + "\xC2\x85\xE2\x80\xA8 \n";
  for (auto _ : state) benchmark::DoNotOptimize(text::trimSpace(s));
}
BENCHMARK(BM_TrimSpace);

void BM_UpperName(benchmark::State& state) {
  const std::string s = mixedText();
  for (auto _ : state) benchmark::DoNotOptimize(commands::upperName(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_UpperName);

}  // namespace

BENCHMARK_MAIN();
