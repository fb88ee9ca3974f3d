// Figures of the Oracle value codecs and of reaching a loaded entry-point
// table (name lookup happens once; later loads only test a flag).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraNumber.h"

namespace {

// Times conversions between Oracle NUMBER images or timestamps and C++ values, and a repeated
// GetOCI8 call on a loaded home. Generated inputs are prepared before the timed loop from fixed
// seeds, so repeated runs of one build convert the same values. Loops over prepared inputs cycle
// through 256 of them, while the two round-trip loops feed each result into the next pass.
// DoNotOptimize marks results as used, so that the compiler cannot drop the work behind them.
std::vector<std::string> NumberTexts() {
  std::mt19937 rng(1);
  std::vector<std::string> texts;
  for (int i = 0; i < 256; ++i) {
    // The fraction is not padded with zeros: a remainder of 42 gives .42, not .00042, so the texts
    // have one to five decimals.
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
    // Masking with 255 wraps the index because there are exactly 256 texts: pass 256 starts again
    // at text 0.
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
    // Encoding happens ahead of the timed loop, so that only ToText is measured.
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
    // Each pass encodes the value decoded by the one before, plus 1, so the conversions form a
    // chain and cannot be moved out of the loop.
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

// NUMBER -> double over images as columns hold them: short amounts, values
// of 17 significant digits (doubles stored whole), tiny and huge scales and
// full 38-digit NUMBERs. Arg 0: the mix; 1: short amounts only.
std::vector<kw::TBytes> RealImages(bool shortOnly) {
  std::mt19937_64 rng(3);
  std::vector<kw::TBytes> images;
  for (int i = 0; i < 256; ++i) {
    std::string t;
    const int kind = shortOnly ? 0 : i % 4;
    if (kind == 0) t = std::to_string(rng() % 10000000) + "." + std::to_string(rng() % 100);
    else if (kind == 1) t = "." + std::to_string(100000000000000000ULL + rng() % 900000000000000000ULL);
    else if (kind == 2) t = "." + std::string(29, '0') + std::to_string(rng() % 1000000 + 1);
    else t = std::to_string(rng() % 1000000000000000000ULL + 1) + std::to_string(rng() % 1000000000000000000ULL) + ".12";
    // The sign repeats every 3 images and the kind every 4, so in the mix each kind gets both
    // signs: images 0 and 4 are both short amounts, but only image 0 is negative.
    if (i % 3 == 0) t = "-" + t;
    images.emplace_back();
    kw::TOCINumber::FromText(t, images.back());
  }
  return images;
}

void BM_NumberToReal(benchmark::State& state) {
  const auto images = RealImages(state.range(0) == 1);
  size_t i = 0;
  double sum = 0;
  // The sum depends on every result, so one DoNotOptimize after the loop is enough.
  for (auto _ : state) sum += kw::TOCINumber::ToReal(images[i++ & 255]);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberToReal)->Arg(0)->Arg(1);

// double -> NUMBER over doubles of every scale, most of 15 to 17 digits.
void BM_NumberFromReal(benchmark::State& state) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::vector<double> values;
  // The exponent runs from -30 to 29. The cast to int comes before the subtraction because rng()
  // is unsigned: a remainder of 3 must give -27, not a huge positive number.
  for (int i = 0; i < 256; ++i) values.push_back(mant(rng) * std::pow(10.0, int(rng() % 60) - 30));
  kw::TBytes image;
  size_t i = 0;
  for (auto _ : state) {
    kw::TOCINumber::FromReal(image, 8, values[i++ & 255]);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberFromReal);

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
  // Loading and the first GetOCI8 are done before timing, which leaves only the repeated lookup in
  // the loop.
  direct->Load();
  direct->GetOCI8();
  for (auto _ : state) benchmark::DoNotOptimize(direct->GetOCI8());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetLoadedTable);

}  // namespace

BENCHMARK_MAIN();
