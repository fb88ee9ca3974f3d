// Appends 1,000,000 records of ten mixed fields to the in-memory record
// store and reads every field back; reports records per second and the
// memory taken per record (item blocks and string heap).
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstring>
#include <string>
#include <vector>

#include "memdata/MemData.MemData.h"

namespace {

using namespace kw;

struct FieldDef {
  const char* name;
  TDataTypeCode type;
  uint16_t length;
};

// The order of this table fixes the indexes f[0] to f[9] used below, and the read loop counts to
// 10, so a new field needs changes in all three places.
const FieldDef kFieldDefs[] = {{"ID", dtInt32, 0},         {"BIG", dtInt64, 0},      {"AMOUNT", dtDouble, 0},
                       {"STAMP", dtDateTime, 0},  {"FLAG", dtBoolean, 0},   {"CODE", dtAnsiString, 12},
                       {"NAME", dtAnsiStringRef, 40}, {"LABEL", dtWideString, 8}, {"PRICE", dtScaledBCD, 0},
                       {"TAG", dtVarBytes, 8}};

class BenchStore : public TMemData {
 public:
  // Open is called in this constructor's body, when the object is already a BenchStore, so the
  // overrides below are the ones reached. The destructor calls DestroyStore for the same reason,
  // before the base class takes over.
  BenchStore() { Open(); }
  ~BenchStore() override { DestroyStore(); }
  void InternalCreateFieldDescs() override {
    for (const auto& s : kFieldDefs) {
      auto f = CreateFieldDesc();
      f->Name = s.name;
      f->SetDataType(s.type);
      f->Length = s.length;
      f->Size = GetBufferSize(s.type, s.length);
      // Count is read before the add, so the numbers start at 1: ID gets 1 and TAG gets 10.
      f->FieldNo = static_cast<uint16_t>(Fields->Count() + 1);
      Fields->Add(std::move(f));
    }
  }
  void InternalOpen() override { InitFields(); }
};

constexpr int kRecords = 1000000;

void BM_AppendAndReadBack(benchmark::State& state) {
  double bytesPerRecord = 0;
  double appendSeconds = 0, readSeconds = 0;
  for (auto _ : state) {
    // The clock starts before the store is built, so the append time includes opening it and
    // making the test values.
    auto t0 = std::chrono::steady_clock::now();
    BenchStore store;
    TFieldDescs& f = *store.Fields;
    void* buf = store.AllocRecBuf();
    const std::u16string label = u"label";
    for (int i = 0; i < kRecords; ++i) {
      store.InitRecord(buf);
      int32_t id = i;
      int64_t big = int64_t(i) * 1000003;
      double amount = i * 0.25;
      double stamp = (739000.0 + i % 1000) * 86400000.0 + i % 86400000;
      uint16_t flag = i & 1;
      char code[16];
      // Nine characters for these record numbers, such as C00000042 for 42, which is within the
      // field's length of 12.
      int codeLen = std::snprintf(code, sizeof code, "C%08d", i);
      std::string name = "customer name " + std::to_string(i);
      int64_t price = int64_t(i) * 10000 + 99;
      uint8_t tag[10] = {4, 0, 1, 2, 3, static_cast<uint8_t>(i)};
      store.PutField(f[0], buf, &id, 0);
      store.PutField(f[1], buf, &big, 0);
      store.PutField(f[2], buf, &amount, 0);
      store.PutField(f[3], buf, &stamp, 0);
      store.PutField(f[4], buf, &flag, 0);
      store.PutField(f[5], buf, code, static_cast<uint16_t>(codeLen));
      store.PutField(f[6], buf, name.data(), static_cast<uint16_t>(name.size()));
      // The length is in UTF-16 units, 5 for this label, not in bytes.
      store.PutField(f[7], buf, label.data(), static_cast<uint16_t>(label.size()));
      store.PutField(f[8], buf, &price, 0);
      store.PutField(f[9], buf, tag, 0);
      // The buffer is reused for the next record, so its string pointer has to be cleared after
      // the append, not before.
      store.AppendRecord(buf);
      // The record took over the heap string; the next InitRecord starts clean.
      std::memset(static_cast<char*>(buf) + f[6]->Offset, 0, sizeof(void*));
    }
    auto t1 = std::chrono::steady_clock::now();
    // Read every field of every record back.
    char out[128];
    uint16_t len;
    bool blank;
    int64_t checksum = 0;
    store.SetToBegin();
    for (;;) {
      store.GetNextRecord(buf);
      if (store.GetEOF()) break;
      for (int k = 0; k < 10; ++k) {
        store.GetField(f[k], buf, out, len, blank);
        // Using the length and the first byte of each value, with DoNotOptimize below, keeps the
        // compiler from dropping the reads.
        checksum += len + out[0];
      }
    }
    benchmark::DoNotOptimize(checksum);
    auto t2 = std::chrono::steady_clock::now();
    appendSeconds += std::chrono::duration<double>(t1 - t0).count();
    readSeconds += std::chrono::duration<double>(t2 - t1).count();
    // Guards the figures: a store that lost or doubled records would otherwise still report a
    // rate.
    if (store.GetRecordCount() != kRecords) state.SkipWithError("record count");
    int64_t blockBytes = 0;
    // Follows the linked list of blocks and adds a block's header plus its items, each an item
    // header and the record bytes. The string heap is counted in whole blocks, including space not
    // yet used in them.
    for (PBlockHeader b = store.BlockManager->FirstBlock; b; b = b->Next)
      blockBytes += sizeof(TBlockHeader) + int64_t(b->ItemCount) * (sizeof(TItemHeader) + store.RecordSize);
    const int64_t heapBytes = int64_t(store.StringHeap->BlockCount()) * TStringHeap::kBlockSize;
    // Overwritten rather than summed, because each iteration fills a new store with the same data.
    bytesPerRecord = double(blockBytes + heapBytes) / kRecords;
    // Must come before the end of the loop body, where the store itself is destroyed.
    store.FreeRecBuf(buf);
  }
  const double total = double(kRecords) * double(state.iterations());
  state.counters["records/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  // Both sums run over all iterations, as total does. The plain records/s uses the framework's
  // time, which also includes the memory count and the teardown.
  state.counters["append records/s"] = total / appendSeconds;
  state.counters["read records/s"] = total / readSeconds;
  state.counters["bytes/record"] = bytesPerRecord;
}

// The iteration count is fixed, as one pass already handles a million records.
BENCHMARK(BM_AppendAndReadBack)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
