// Converter lookups in the default table and the cost of common
// conversions of fetched values.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "conversion/KwDataConverters.h"
#include "conversion/KwDataTypeMap.Manager.h"

namespace {

using namespace kw;

// Every registered pair looked up once per iteration.
void BM_FindOnDemandConverter(benchmark::State& state) {
  // The pairs are collected before the timed loop, so what gets measured is the lookups and not
  // the walk over the table.
  TConverterManager manager;
  std::vector<std::pair<TDataTypeCode, TDataTypeCode>> pairs;
  for (const auto& item : manager.OnDemandConverters().Items()) {
    // A hash code of 0 marks a slot to pass over; its Entry is not read.
    if (item.HashCode == 0) continue;
    const auto* e = static_cast<const TOnDemandConverter*>(item.Entry);
    pairs.emplace_back(e->SourceType, e->DestType);
  }
  for (auto _ : state) {
    for (const auto& [s, d] : pairs) benchmark::DoNotOptimize(manager.FindOnDemandConverter(s, d));
  }
  // One iteration looks up the whole list, so the reported items per second are single lookups.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pairs.size()));
}
BENCHMARK(BM_FindOnDemandConverter);

void BM_ManagerConstruction(benchmark::State& state) {
  for (auto _ : state) {
    // Built inside the loop, so the time covers the manager's destructor as well as its
    // constructor.
    TConverterManager manager;
    benchmark::DoNotOptimize(manager.OnDemandConverters().Count());
  }
}
BENCHMARK(BM_ManagerConstruction);

void BM_Int32ToText(benchmark::State& state) {
  const TConvertProcedure proc = TDataConverters::Get(dtInt32, dtAnsiString);
  int32_t value = 123456789;
  char dest[32];
  TConvertInfo info;
  info.Source = &value;
  info.Dest = dest;
  for (auto _ : state) {
    // Set again before each call, so a converter that writes to DestLen could not change the next
    // one. 31 leaves one byte of dest for a terminator; the nine digits fit easily.
    info.DestLen = 31;
    benchmark::DoNotOptimize(proc(info));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Int32ToText);

void BM_TextToDouble(benchmark::State& state) {
  const TConvertProcedure proc = TDataConverters::Get(dtAnsiString, dtDouble);
  const char text[] = "12345.678";
  double dest = 0;
  TConvertInfo info;
  info.Source = text;
  info.Dest = &dest;
  for (auto _ : state) {
    // The length leaves out the terminator: 9 for "12345.678".
    info.SourceLen = static_cast<int32_t>(std::strlen(text));
    benchmark::DoNotOptimize(proc(info));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextToDouble);

}  // namespace

BENCHMARK_MAIN();
