// Throughput of our ciphers and digests next to OpenSSL's on 16 KiB
// buffers, HMAC-SHA-512 of one 64-byte message and the logon's PBKDF2
// (HMAC-SHA-512, 4096 iterations, 64 bytes), with the ratio ours / OpenSSL
// printed at the end.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/KwCipher.h"
#include "crypto/KwHMAC.h"
#include "crypto/KwHash.h"
#include "oracle/direct/OraNetCrypt.h"

namespace {

// A multiple of both 16 and 8, so block ciphers get whole blocks (1024 of 16 bytes, 2048 of 8) and
// no padding is needed.
constexpr size_t kSize = 16 * 1024;

// Fills a buffer with a repeatable pattern: with seed 1 the bytes run 1, 32, 63 and so on, modulo
// 256. Both sides pass the same seeds for the same role (1 key, 2 IV, 3 cipher data), so they work
// on equal input. A length of 0 gives an empty vector.
std::vector<uint8_t> Buffer(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + seed);
  return b;
}

// Once a provider is loaded explicitly, OpenSSL 3 no longer loads the default one by itself, so
// both are named here. The legacy provider supplies RC4; the other ciphers and the digests come
// from the default one. A failed load leaves a null pointer, which the destructor skips.
struct Providers {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  ~Providers() {
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (standard) OSSL_PROVIDER_unload(standard);
  }
};

// ---- ours ----

template <class Cipher>
void OursCipher(benchmark::State& state, size_t keyLen, kw::TCipherMode mode, bool decrypt) {
  Cipher c;
  c.SetMode(mode);
  c.SetKey(Buffer(keyLen, 1));
  // GCM gets a 12-byte IV, a cipher with block size 1 gets an empty one, and the rest get one
  // block. SetIV is then skipped for the empty vector.
  std::vector<uint8_t> iv = Buffer(mode == kw::cmGCM ? 12 : c.GetBlockSize() == 1 ? 0 : c.GetBlockSize(), 2);
  if (!iv.empty()) c.SetIV(iv);
  auto data = Buffer(kSize, 3);
  for (auto _ : state) {
    // The decrypt flag has no effect in GCM mode, which is measured for encryption alone.
    if (mode == kw::cmGCM) {
      // Setting the IV again starts a new message, so an iteration covers a complete GCM message
      // including its tag, the same work as the gcm branch of OsslCipher.
      c.SetIV(iv);
      c.EncryptBuffer(data.data(), data.data(), uint32_t(kSize));
      auto tag = c.GetTag();
      benchmark::DoNotOptimize(tag.data());
    } else if (decrypt) {
      c.DecryptBuffer(data.data(), data.data(), uint32_t(kSize));
    } else {
      // The buffer is encrypted in place, so the next iteration takes this one's output as its
      // input. That saves a copy inside the timed loop.
      c.EncryptBuffer(data.data(), data.data(), uint32_t(kSize));
    }
    benchmark::DoNotOptimize(data.data());
  }
  // The framework turns this into the bytes_per_second counter, which RatioReporter reads back by
  // that name.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

template <class Hash>
void OursHash(benchmark::State& state) {
  // One hash object serves the whole run, so its construction is not timed; ComputeHashRange has
  // to deliver a complete digest per call.
  Hash h;
  auto data = Buffer(kSize, 4);
  for (auto _ : state) {
    auto d = h.ComputeHashRange(data.data(), 0, uint32_t(kSize));
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// One MAC of a 64-byte message per call, the step PBKDF2 repeats.
void OursHmacSha512(benchmark::State& state, int) {
  // The MAC is keyed once outside the loop, so the figure is the cost of one message without the
  // key setup. The unnamed int parameter just takes the 0 given at registration.
  kw::THMAC mac(&kw::CreateHashOf<kw::THash_SHA2_512>, Buffer(16, 5));
  auto data = Buffer(64, 6);
  for (auto _ : state) {
    auto d = mac.ComputeHash(data);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 64);
}

// The logon's derivation: 4096 iterations, 64 bytes.
constexpr int kPbkdf2Iterations = 4096;

void OursPbkdf2Sha512(benchmark::State& state, int) {
  auto password = Buffer(12, 7), salt = Buffer(16, 8);
  for (auto _ : state) {
    // The object is built anew per iteration, so its setup is part of the time, as it is in the
    // single OpenSSL call. 64 bytes are exactly one SHA-512 output, so PBKDF2 needs one block of
    // 4096 HMAC steps.
    auto d = kw::TNetPBKDF2(password, salt, kPbkdf2Iterations).GetBytes(64);
    benchmark::DoNotOptimize(d.data());
  }
  // RatioReporter looks for this exact counter name, and OsslPbkdf2Sha512 must use the same one.
  // kIsRate divides the count by the elapsed time.
  state.counters["derivations_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- OpenSSL ----

void OsslCipher(benchmark::State& state, const char* name, size_t keyLen, bool decrypt, bool gcm) {
  // Static, so the providers are loaded on the first call and stay loaded until the process ends,
  // however often the framework calls the function.
  static Providers providers;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (cipher == nullptr) {
    state.SkipWithError("cipher not available");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  auto key = Buffer(keyLen, 1);
  // 16 bytes are enough for the non-GCM ciphers used here; OpenSSL reads just the IV length of the
  // cipher, which is 8 for DES-EDE3-CBC and 0 for RC4.
  auto iv = Buffer(gcm ? 12 : 16, 2);
  // Initialisation takes two steps: this call picks the cipher and the direction without a key, so
  // that the key length can be set before the key itself is read. The second call passes -1, which
  // keeps the direction chosen here.
  EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, decrypt ? 0 : 1, nullptr);
  EVP_CIPHER_CTX_set_key_length(ctx, int(keyLen));
  EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv.data(), -1, nullptr);
  // Without this a CBC decryption would hold back its last block until the final call, which the
  // loop below does not make. With padding off, 16 KiB in gives 16 KiB out on each update.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  auto data = Buffer(kSize, 3);
  int n = 0;
  unsigned char tag[16];
  for (auto _ : state) {
    if (gcm) {
      // Null cipher and key keep what was set above; the new IV alone starts the next GCM message.
      EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv.data(), -1, nullptr);
      EVP_CipherUpdate(ctx, data.data(), &n, data.data(), int(kSize));
      // After the update n is 16384, so the pointer stands just past the buffer. That is fine
      // because GCM has no bytes left to write here; the call completes the tag, which can be read
      // only afterwards.
      EVP_CipherFinal_ex(ctx, data.data() + n, &n);
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
      benchmark::DoNotOptimize(tag);
    } else {
      // No final call and no new IV, so the chaining or key stream state runs on from one
      // iteration to the next.
      EVP_CipherUpdate(ctx, data.data(), &n, data.data(), int(kSize));
    }
    benchmark::DoNotOptimize(data.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OsslHash(benchmark::State& state, const char* name) {
  static Providers providers;
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  auto data = Buffer(kSize, 4);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (auto _ : state) {
    // Resets the context for a new digest; the fetched algorithm and the context are reused, so
    // neither the fetch nor the allocation is timed.
    EVP_DigestInit_ex2(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), kSize);
    EVP_DigestFinal_ex(ctx, out, &len);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// EVP_MAC_init without a key reuses the keyed state, as ours does.
void OsslHmacSha512(benchmark::State& state, int) {
  static Providers providers;
  auto key = Buffer(16, 5), data = Buffer(64, 6);
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char digest[] = "SHA512";
  // HMAC has no digest of its own and must be told one by parameter. The 0 lets OpenSSL take the
  // string's length itself, and the end marker closes the array. OpenSSL wants a non-const char
  // pointer, hence the local array.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  EVP_MAC_init(ctx, key.data(), key.size(), params);
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = 0;
  for (auto _ : state) {
    EVP_MAC_init(ctx, nullptr, 0, nullptr);
    EVP_MAC_update(ctx, data.data(), data.size());
    EVP_MAC_final(ctx, out, &len, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  state.SetBytesProcessed(int64_t(state.iterations()) * 64);
}

void OsslPbkdf2Sha512(benchmark::State& state, int) {
  auto password = Buffer(12, 7), salt = Buffer(16, 8);
  unsigned char out[64];
  for (auto _ : state) {
    // Keys the HMAC and derives the 64 bytes in one call, from the same password, salt and
    // iteration count as OursPbkdf2Sha512.
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), int(password.size()), salt.data(),
                      int(salt.size()), kPbkdf2Iterations, EVP_sha512(), sizeof out, out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["derivations_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// These wrappers give the template instances plain names for BENCHMARK_CAPTURE. The function name
// becomes the part before the slash, as in OursAes/AES128_CBC_enc, and RatioReporter sorts a run
// to our side by the prefix "Ours".
void OursAes(benchmark::State& s, size_t keyLen, kw::TCipherMode mode, bool decrypt) {
  OursCipher<kw::TCipher_Rijndael>(s, keyLen, mode, decrypt);
}
void Ours3Des(benchmark::State& s, size_t keyLen, kw::TCipherMode mode, bool decrypt) {
  OursCipher<kw::TCipher_3DES>(s, keyLen, mode, decrypt);
}
void OursRc4(benchmark::State& s, size_t keyLen, kw::TCipherMode mode, bool decrypt) {
  OursCipher<kw::TCipher_RC4>(s, keyLen, mode, decrypt);
}
void OursMd5(benchmark::State& s, int) { OursHash<kw::THash_MD5>(s); }
void OursSha1(benchmark::State& s, int) { OursHash<kw::THash_SHA1>(s); }
void OursSha256(benchmark::State& s, int) { OursHash<kw::THash_SHA2_256>(s); }
void OursSha384(benchmark::State& s, int) { OursHash<kw::THash_SHA2_384>(s); }
void OursSha512(benchmark::State& s, int) { OursHash<kw::THash_SHA2_512>(s); }

using kw::cmCBC;
using kw::cmCTR;
using kw::cmECB;
using kw::cmGCM;

// The second argument is the key that joins a pair in the closing table, so both lines of a pair
// must spell it alike. A name registered on one side only gets no row there.
BENCHMARK_CAPTURE(OursAes, AES128_CBC_enc, 16, cmCBC, false);
BENCHMARK_CAPTURE(OsslCipher, AES128_CBC_enc, "AES-128-CBC", 16, false, false);
BENCHMARK_CAPTURE(OursAes, AES128_CBC_dec, 16, cmCBC, true);
BENCHMARK_CAPTURE(OsslCipher, AES128_CBC_dec, "AES-128-CBC", 16, true, false);
// CTR applies the same key stream in both directions, so one row covers encryption and decryption.
BENCHMARK_CAPTURE(OursAes, AES128_CTR, 16, cmCTR, false);
BENCHMARK_CAPTURE(OsslCipher, AES128_CTR, "AES-128-CTR", 16, false, false);
BENCHMARK_CAPTURE(OursAes, AES128_GCM, 16, cmGCM, false);
BENCHMARK_CAPTURE(OsslCipher, AES128_GCM, "AES-128-GCM", 16, false, true);
BENCHMARK_CAPTURE(OursAes, AES256_CBC_enc, 32, cmCBC, false);
BENCHMARK_CAPTURE(OsslCipher, AES256_CBC_enc, "AES-256-CBC", 32, false, false);
BENCHMARK_CAPTURE(OursAes, AES256_CBC_dec, 32, cmCBC, true);
BENCHMARK_CAPTURE(OsslCipher, AES256_CBC_dec, "AES-256-CBC", 32, true, false);
BENCHMARK_CAPTURE(OursAes, AES256_CTR, 32, cmCTR, false);
BENCHMARK_CAPTURE(OsslCipher, AES256_CTR, "AES-256-CTR", 32, false, false);
BENCHMARK_CAPTURE(OursAes, AES256_GCM, 32, cmGCM, false);
BENCHMARK_CAPTURE(OsslCipher, AES256_GCM, "AES-256-GCM", 32, false, true);
BENCHMARK_CAPTURE(Ours3Des, DES3_CBC_enc, 24, cmCBC, false);
BENCHMARK_CAPTURE(OsslCipher, DES3_CBC_enc, "DES-EDE3-CBC", 24, false, false);
// RC4 is a stream cipher, so the block mode has no counterpart in the OpenSSL call beside it,
// which names none.
BENCHMARK_CAPTURE(OursRc4, RC4, 16, cmECB, false);
BENCHMARK_CAPTURE(OsslCipher, RC4, "RC4", 16, false, false);
BENCHMARK_CAPTURE(OursMd5, MD5, 0);
BENCHMARK_CAPTURE(OsslHash, MD5, "MD5");
BENCHMARK_CAPTURE(OursSha1, SHA1, 0);
BENCHMARK_CAPTURE(OsslHash, SHA1, "SHA1");
BENCHMARK_CAPTURE(OursSha256, SHA256, 0);
BENCHMARK_CAPTURE(OsslHash, SHA256, "SHA256");
BENCHMARK_CAPTURE(OursSha384, SHA384, 0);
BENCHMARK_CAPTURE(OsslHash, SHA384, "SHA384");
BENCHMARK_CAPTURE(OursSha512, SHA512, 0);
BENCHMARK_CAPTURE(OsslHash, SHA512, "SHA512");
BENCHMARK_CAPTURE(OursHmacSha512, HMAC_SHA512_64B, 0);
BENCHMARK_CAPTURE(OsslHmacSha512, HMAC_SHA512_64B, 0);
BENCHMARK_CAPTURE(OursPbkdf2Sha512, PBKDF2_SHA512_4096, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OsslPbkdf2Sha512, PBKDF2_SHA512_4096, 0)->Unit(benchmark::kMillisecond);

// Console output plus a closing table of ours / OpenSSL throughput.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Picks the throughput out of each finished run and then hands the runs to the console reporter,
  // so the normal output stays. The name OursMd5/MD5 splits into who = OursMd5 and what = MD5;
  // names without a slash are not collected. A later run with the same name replaces the earlier
  // value.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      std::string name = r.benchmark_name();
      auto slash = name.find('/');
      if (slash == std::string::npos) continue;
      std::string who = name.substr(0, slash), what = name.substr(slash + 1);
      auto it = r.counters.find("bytes_per_second");
      double scale = 1e6;  // shown in MB/s
      if (it == r.counters.end()) {
        it = r.counters.find("derivations_per_second");
        scale = 1;
      }
      // A run with neither counter, such as a cipher that was skipped as not available, is left
      // out of the table.
      if (it == r.counters.end()) continue;
      (who.rfind("Ours", 0) == 0 ? ours_ : ossl_)[what] = it->second.value;
      scale_[what] = scale;
      // The maps sort by name, so the order of first appearance is kept apart; the table then
      // follows the registrations.
      if (std::find(order_.begin(), order_.end(), what) == order_.end()) order_.push_back(what);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\n%-20s %14s %14s %10s   (MB/s; PBKDF2 in derivations/s)\n", "algorithm", "ours", "OpenSSL",
                "ours/OSSL");
    for (const auto& what : order_) {
      auto o = ours_.find(what), s = ossl_.find(what);
      // A ratio needs both sides, and the test on the OpenSSL value keeps the division below from
      // hitting zero.
      if (o == ours_.end() || s == ossl_.end() || s->second <= 0) continue;
      const double scale = scale_.at(what);
      // The scale affects just the two printed rates: 5.2e9 bytes per second shows as 5200.0. The
      // ratio is taken from the unscaled values.
      std::printf("%-20s %14.1f %14.1f %10.2f\n", what.c_str(), o->second / scale, s->second / scale,
                  o->second / s->second);
    }
    std::printf("hardware AES/GHASH engines: %s\n", kw::CryptoHardwareEnabled() ? "on" : "off");
  }

 private:
  std::map<std::string, double> ours_, ossl_, scale_;
  std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the runs, since ReportRuns fills the maps while they are reported.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
