// Figures of the Oracle value codecs and of reaching a loaded entry-point
// table (name lookup happens once; later loads only test a flag).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraNumber.h"

namespace {

std::vector<std::string> NumberTexts() {
  std::mt19937 rng(1);
  std::vector<std::string> texts;
  for (int i = 0; i < 256; ++i) {
    std::string t = std::to_string(rng() % 1000000000) + "." + std::to_string(rng() % 100000);
    if (i % 2) t = "-" + t;
    texts.push_back(t);
  }
  return texts;
}

void BM_NumberFromText(benchmark::State& state) {
  const auto texts = NumberTexts();
  kw::TBytes image;
  size_t i = 0;
  for (auto _ : state) {
    kw::TOCINumber::FromText(texts[i++ & 255], image);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberFromText);

void BM_NumberToText(benchmark::State& state) {
  std::vector<kw::TBytes> images;
  for (const auto& t : NumberTexts()) {
    images.emplace_back();
    kw::TOCINumber::FromText(t, images.back());
  }
  std::string text;
  size_t i = 0;
  for (auto _ : state) {
    kw::TOCINumber::ToText(text, images[i++ & 255]);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberToText);

void BM_NumberIntRoundTrip(benchmark::State& state) {
  kw::TBytes image;
  int64_t v = 1234567890123LL;
  for (auto _ : state) {
    kw::TOCINumber::FromInt(image, v);
    v = kw::TOCINumber::ToInt(image) + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberIntRoundTrip);

void BM_NumberRealRoundTrip(benchmark::State& state) {
  kw::TBytes image;
  double v = 12345.6789;
  for (auto _ : state) {
    kw::TOCINumber::FromReal(image, 8, v);
    v = kw::TOCINumber::ToReal(image) + 0.5;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberRealRoundTrip);

void BM_TimestampToText(benchmark::State& state) {
  kw::TOCIDateTime v(kw::OCI_DTYPE_TIMESTAMP);
  v.Construct(2021, 3, 5, 12, 34, 56, 789000000, "");
  std::string text;
  for (auto _ : state) {
    v.ToText(text, "YYYY-MM-DD HH24:MI:SS.FF", 6);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimestampToText);

void BM_TimestampFromText(benchmark::State& state) {
  kw::TOCIDateTime v(kw::OCI_DTYPE_TIMESTAMP);
  for (auto _ : state) v.FromText("2021-03-05 12:34:56.789", "YYYY-MM-DD HH24:MI:SS.FF", {2021, 1, 1});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimestampFromText);

// GetOCI8 on a loaded table: the cost every call through a home pays.
void BM_GetLoadedTable(benchmark::State& state) {
  kw::TOracleHomes homes;
  kw::TOracleHome* direct = homes.GetDirectHome();
  direct->Load();
  direct->GetOCI8();
  for (auto _ : state) benchmark::DoNotOptimize(direct->GetOCI8());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetLoadedTable);

}  // namespace

BENCHMARK_MAIN();
