// Throughput of the text and byte helpers on the per-value paths: UTF-8 /
// UTF-16 conversion, code-page decoding, byte swaps, hex, Base64, string
// building and buffered file access.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/CLRClasses.Encoding.h"
#include "base/CLRClasses.StringBuilder.h"
#include "base/KwBase64.h"
#include "base/KwBufferedFileStream.h"
#include "base/KwMemUtils.h"
#include "base/KwUtf.h"

namespace {

using namespace kw;

// The fixed seed gives the same text in each run. A quarter of the draws take two UTF-8 bytes, a
// quarter three and half one, about 1.75 bytes per unit. No surrogates occur, so one unit is one
// character.
std::u16string MixedText(size_t units) {
  std::mt19937 rng(7);
  std::u16string w;
  while (w.size() < units) {
    switch (rng() % 4) {
      case 0: w += u"\u00e9"; break;
      case 1: w += u"\u20ac"; break;
      default: w += static_cast<char16_t>('a' + rng() % 26); break;
    }
  }
  return w;
}

void BM_WideToUtf8(benchmark::State& state) {
  std::u16string w = MixedText(65536);
  for (auto _ : state) benchmark::DoNotOptimize(ConvertWideToAnsi(w));
  // Throughput counts the UTF-16 input, two bytes a unit, while the opposite direction counts
  // UTF-8 bytes; the two rates have different bases.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.size() * 2));
}
BENCHMARK(BM_WideToUtf8);

void BM_Utf8ToWide(benchmark::State& state) {
  std::string s = ConvertWideToAnsi(MixedText(65536));
  for (auto _ : state) benchmark::DoNotOptimize(ConvertAnsiToWide(s));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_Utf8ToWide);

void BM_Utf8ToWideBuffer(benchmark::State& state) {
  std::string s = ConvertWideToAnsi(MixedText(65536));
  // The text decodes to 65536 units, so the buffer has 16 to spare. It is reused across passes,
  // which keeps its allocation out of the timing.
  std::vector<char16_t> out(65536 + 16);
  for (auto _ : state)
    benchmark::DoNotOptimize(Utf8ToWideBuffer(out.data(), static_cast<int32_t>(out.size()),
                                              reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size())));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_Utf8ToWideBuffer);

void BM_CodePage1252Decode(benchmark::State& state) {
  TBytes bytes(65536);
  // The values cycle through the 95 codes 0x20 to 0x7E: index 94 gives 0x7E and index 95 starts
  // again at 0x20. Bytes above 0x7F are not exercised.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x20 + i % 0x5F);
  // The encoding belongs to the shared registry and must not be deleted. Looking it up before the
  // loop keeps the registry's lock and search out of the figure.
  const Encoding* enc = Encoding::GetEncoding(1252);
  for (auto _ : state) benchmark::DoNotOptimize(enc->GetWideString(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CodePage1252Decode);

void BM_SwapUtf16InPlace(benchmark::State& state) {
  std::vector<uint8_t> buf(65536, 0x41);
  for (auto _ : state) {
    SwapUtf16BytesInPlace(buf.data(), static_cast<int32_t>(buf.size()));
    // The swapped bytes are not read afterwards, so the compiler must be told that memory is
    // observed or it could drop the work.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_SwapUtf16InPlace);

void BM_HexRoundTrip(benchmark::State& state) {
  std::vector<uint8_t> raw(4096, 0xA5), back(4096);
  // Two digits for each of the 4096 bytes, plus one byte of room.
  std::string hex(8192 + 1, '\0');
  for (auto _ : state) {
    BytesToHexAnsi(raw.data(), hex.data(), 4096);
    benchmark::DoNotOptimize(HexToBytesAnsi(hex.data(), back.data(), 4096));
  }
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_HexRoundTrip);

void BM_Base64RoundTrip(benchmark::State& state) {
  TBytes data(1 << 20);
  std::mt19937 rng(1);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (auto _ : state) benchmark::DoNotOptimize(TBase64::Decode(TBase64::Encode(data)));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Base64RoundTrip);

void BM_AnsiStringBuilderPieces(benchmark::State& state) {
  for (auto _ : state) {
    // A new builder for each pass makes its growth part of the cost: 10000 rounds of 7 + 1
    // characters end at 80000. The two appends per round give the 20000 items reported.
    AnsiStringBuilder b(16);
    for (int i = 0; i < 10000; ++i) {
      b.Append("SELECT ");
      b.AppendChar(',');
    }
    benchmark::DoNotOptimize(b.ToString());
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_AnsiStringBuilderPieces);

// One-byte reads of a 1 MiB file: through the window vs. one system call each.
void ByteReads(benchmark::State& state, bool buffered) {
  // mkstemp writes the chosen name over the X characters, so this must be a writable array; the
  // same array then serves to open and remove the file.
  char path[] = "/tmp/kw_bench_XXXXXX";
  int fd = mkstemp(path);
  std::vector<char> data(1 << 20, 'x');
  if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    state.SkipWithError("cannot write the temporary file");
    return;
  }
  close(fd);
  for (auto _ : state) {
    // The file is reopened for each pass to start at its beginning. With a 32768-byte window, 1
    // MiB takes 32 fills instead of 1048576 separate reads.
    std::unique_ptr<TStream> s;
    if (buffered)
      s = std::make_unique<TBufferedFileStream>(path, fmOpenRead, 32768);
    else
      s = std::make_unique<TFileStream>(path, fmOpenRead);
    char c;
    int64_t n = 0;
    while (s->Read(&c, 1) == 1) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  std::remove(path);
}
void BM_FileByteReadsBuffered(benchmark::State& state) { ByteReads(state, true); }
void BM_FileByteReadsUnbuffered(benchmark::State& state) { ByteReads(state, false); }
BENCHMARK(BM_FileByteReadsBuffered);
// The pass count is fixed at 3 because one pass already makes about a million system calls.
BENCHMARK(BM_FileByteReadsUnbuffered)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
