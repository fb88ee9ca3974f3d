/*
 * Supplies random bytes, password-based key derivation, key agreement and the ciphers that seal
 * packets or produce integrity key streams. A Diffie-Hellman or other shared key goes to a
 * wrapper's SetKey, which must run before data passes through it. The block cipher wrappers do
 * their own CBC chaining on top of a cipher held in ECB mode. Much of the state moves forward with
 * use: the PBKDF2 block counter, the DES and 3DES chains, the RC4 positions and the AES integrity
 * chains. Both ends of a connection therefore have to make the same calls in the same order,
 * resets included. AES sealing is the exception, since each body starts from a zero chain.
 */
#include "oracle/direct/OraNetCrypt.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/KwErrors.h"
#include "crypto/KwCipher.h"
#include "crypto/KwHash.h"
#include "crypto/KwRNG.Utils.h"
#include "oracle/direct/OraNetBytes.h"
#include "oracle/direct/OraNetErrors.h"

namespace kw {
namespace {
// Blocks of DES and AES, the largest block a block cipher here has, and
// the AES-128 key.
constexpr int32_t kDesBlock = 8, kAesBlock = 16;
constexpr size_t kMaxBlock = 32, kAesKey128 = 16;
// The shared-key bytes that key the integrity streams, and the byte placed
// after them: derivation, then the send and the receive direction.
constexpr size_t kIntegrityKeyBytes = 5;
constexpr uint8_t kDeriveMark = 0xFF;
constexpr uint8_t kSendMark = 0x5A;
constexpr uint8_t kReceiveMark = 0xB4;
// Which way 3DES went first: the other way runs the block inverted.
enum : uint8_t { kMarkNone = 0, kMarkOpened = 1, kMarkSealed = 2 };
}  // namespace

// ---- random bytes ----

TBytes NetRandomBytes(size_t count) {
  // A count of 0 skips the loop and returns an empty array without a system call.
  TBytes r(count);
  size_t done = 0;
  // getrandom may deliver fewer bytes than asked for, or be interrupted by a signal, so the loop
  // goes on from done until the array is full. Any other error throws rather than return a partly
  // filled array.
  while (done < count) {
    ssize_t n = getrandom(r.data() + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Exception("The system's random source failed");
    }
    done += size_t(n);
  }
  return r;
}

uint8_t NetRandomByte() { return NetRandomBytes(1)[0]; }

// ---- PBKDF2 ----

namespace {
constexpr size_t kSha512Block = 128;
constexpr size_t kSha512Digest = THash_SHA2_512::HashSize;

// The chaining state of an HMAC-SHA-512 digest that has hashed one block.
void CopyStateOf(const THashAlgorithm& keyed, uint64_t* state) {
  // The downcast holds because the constructor builds prf_ with THash_SHA2_512 as its hash.
  std::memcpy(state, static_cast<const THash_SHA2_512&>(keyed).StateWords(), kSha512Digest);
}
}  // namespace

// The initializers depend on the declaration order in the class: prf_ must exist before
// blockLength_ reads its hash size, and blockLength_ before buffer_ is sized. The two copied
// states let Iterate skip hashing the key pads again in every round.
TNetPBKDF2::TNetPBKDF2(const TBytes& password, const TBytes& salt, int32_t iterations)
    : prf_(std::make_unique<THMAC>(&CreateHashOf<THash_SHA2_512>, password)),
      salt_(salt),
      iterations_(iterations),
      blockLength_(size_t(prf_->GetHashSize())),
      buffer_(blockLength_) {
  CopyStateOf(prf_->InnerKeyed(), innerState_);
  CopyStateOf(prf_->OuterKeyed(), outerState_);
}

TNetPBKDF2::~TNetPBKDF2() {
  SecureWipe(innerState_, sizeof innerState_);
  SecureWipe(outerState_, sizeof outerState_);
  SecureWipe(buffer_.data(), buffer_.size());
}

namespace {
// out ^= in over count bytes, a word at a time.
void XorInto(uint8_t* out, const uint8_t* in, size_t count) {
  // memcpy moves the words because the pointers need not be aligned for uint64_t. A 64-byte digest
  // takes eight rounds here and leaves nothing for the byte loop.
  size_t k = 0;
  for (; k + sizeof(uint64_t) <= count; k += sizeof(uint64_t)) {
    uint64_t a, b;
    std::memcpy(&a, out + k, sizeof a);
    std::memcpy(&b, in + k, sizeof b);
    a ^= b;
    std::memcpy(out + k, &a, sizeof a);
  }
  for (; k < count; ++k) out[k] ^= in[k];
}
}  // namespace

// T_i = U_1 ^ ... ^ U_c with U_1 = PRF(salt || INT(i)), U_j = PRF(U_j-1);
// each U is finished into the same stack buffer (no allocation per
// iteration).
void TNetPBKDF2::ComputeBlock(uint8_t* out) {
  uint8_t index[sizeof(uint32_t)];
  StoreBE32(index, uint32_t(nextBlock_));
  uint8_t u[THashAlgorithm::MaxHashSize];
  // The salt and the block index are fed as one message. An empty salt is skipped, so its data
  // pointer, which may be null, is not passed on.
  if (!salt_.empty()) prf_->TransformBlock(salt_.data(), 0, uint32_t(salt_.size()));
  prf_->TransformFinalInto(index, sizeof index, u);
  // out starts as U_1 and Iterate xors the later values into it, so this copy has to come first.
  std::memcpy(out, u, blockLength_);
  Iterate(out, u);
  SecureWipe(u, sizeof u);
  ++nextBlock_;
}

// Every later U is HMAC over a 64-byte message, so the inner and the outer
// hash each take one padded block after the keyed state: the message (or
// the inner digest) in the first half, then the padding and the length of
// key block plus message. One buffer serves both.
void TNetPBKDF2::Iterate(uint8_t* out, const uint8_t* first) {
  static_assert(THashAlgorithm::MaxHashSize >= kSha512Digest);
  // (128 + 64) * 8 = 1536 bits: the pad block already absorbed into the saved state counts towards
  // the length, although it isn't in this buffer.
  constexpr uint64_t kPaddedBits = (kSha512Block + kSha512Digest) * 8;
  uint8_t block[kSha512Block] = {};
  std::memcpy(block, first, kSha512Digest);
  block[kSha512Digest] = 0x80;
  // The length goes into bytes 120 to 127. SHA-512 has a 16-byte length field, and its upper half
  // stays zero from the initialization.
  WriteUInt64BE(kPaddedBits, block, uint32_t(kSha512Block - sizeof(uint64_t)));
  uint64_t state[8];
  // Starts at 1 because U_1 is already in out; with one iteration the loop doesn't run.
  for (int32_t j = 1; j < iterations_; ++j) {
    std::memcpy(state, innerState_, sizeof state);
    THash_SHA2_512::CompressInto(state, block, 1);
    // Overwrites just the first 64 bytes, so the 0x80 byte and the length behind them stay valid
    // for the outer hash and for every later round.
    for (size_t i = 0; i < 8; ++i) WriteUInt64BE(state[i], block, uint32_t(8 * i));
    std::memcpy(state, outerState_, sizeof state);
    THash_SHA2_512::CompressInto(state, block, 1);
    for (size_t i = 0; i < 8; ++i) WriteUInt64BE(state[i], block, uint32_t(8 * i));
    XorInto(out, block, kSha512Digest);
  }
  SecureWipe(state, sizeof state);
  SecureWipe(block, sizeof block);
}

TBytes TNetPBKDF2::GetBytes(size_t count) {
  TBytes r(count);
  if (count == 0) return r;
  size_t done = 0;
  // Bytes left over from the previous call go out first, so that several small reads give the same
  // stream as one large read.
  if (end_ > start_) {
    size_t have = end_ - start_;
    if (have > count) {
      std::memcpy(r.data(), buffer_.data() + start_, count);
      start_ += count;
      return r;
    }
    std::memcpy(r.data(), buffer_.data() + start_, have);
    done = have;
    // Also reached when the leftover is exactly count bytes; then done equals count and no new
    // block is computed.
    start_ = end_ = 0;
  }
  TBytes block(blockLength_);
  while (done < count) {
    ComputeBlock(block.data());
    size_t missing = count - done;
    // The last block is split between the caller and buffer_. For 80 bytes on a fresh object, the
    // first block gives 64, the second gives 16, and its other 48 wait in buffer_ for the next
    // call.
    if (missing <= blockLength_) {
      std::memcpy(r.data() + done, block.data(), missing);
      size_t rest = blockLength_ - missing;
      std::memcpy(buffer_.data(), block.data() + missing, rest);
      start_ = 0;
      end_ = rest;
      break;
    }
    std::memcpy(r.data() + done, block.data(), blockLength_);
    done += blockLength_;
  }
  return r;
}

// ---- Diffie-Hellman ----

namespace {

// Group A: a 300-bit safe prime with generator 2 (38 bytes each).
const uint8_t kGroupAPrime[38] = {0x0b, 0xff, 0x21, 0x3a, 0x79, 0x8e, 0xe6, 0xb0, 0xfb, 0x95, 0x8a, 0x18, 0xa0, 0xcf, 0x79, 0xf5, 0x04, 0xe4, 0xa1, 0x6c, 0x0a, 0xbd, 0x24, 0x64, 0x92, 0x6f, 0x51, 0x22, 0x58, 0x49, 0xc0, 0x0c, 0xee, 0x16, 0x1d, 0x89, 0x4d, 0x1b};
// Group B: a 512-bit safe prime with generator 2 (64 bytes each).
const uint8_t kGroupBPrime[64] = {0xf1, 0x48, 0x56, 0x31, 0xa0, 0xd6, 0xad, 0x1d, 0xd7, 0x1a, 0x19, 0x53, 0x9a, 0x8b, 0xec, 0x08, 0x39, 0xe5, 0x7e, 0xca, 0x0f, 0x2c, 0x57, 0x7f, 0xfb, 0x68, 0xe7, 0x19, 0x2a, 0x2f, 0x9d, 0xc8, 0xc9, 0xc0, 0xe8, 0x6c, 0xe3, 0x5f, 0xd3, 0x74, 0x35, 0xbc, 0x2b, 0xea, 0x2a, 0x83, 0x86, 0xf2, 0xe2, 0x06, 0x93, 0x6c, 0x74, 0x66, 0xf5, 0x53, 0x18, 0xf2, 0x2e, 0x5d, 0x3c, 0x76, 0xd8, 0x03};

// One row of the group choice: the key sizes it covers, in bits, the sizes of the private exponent
// and the prime, and which built-in prime to use.
struct GroupRange {
  int32_t low, high;
  uint16_t privateBits, primeBits;
  bool groupA;
};

const GroupRange kRanges[] = {
    {40, 40, 80, 300, true}, {41, 64, 112, 512, false}, {56, 56, 112, 512, false},
    {128, 128, 512, 512, false}, {256, 256, 512, 512, false}};

// The built-in groups' generator, the key size that picks the group when
// the server sends none, and the size of a public value on the wire.
constexpr uint8_t kGenerator = 2;
constexpr int32_t kDefaultKeySize = 40;
constexpr size_t kPublicValueSize = 64;

TBytes GeneratorOf(size_t n) {
  // The number is big-endian, so the value sits in the last byte and the zeros before it bring the
  // generator to the prime's length. n must be at least 1.
  TBytes g(n, 0);
  g[n - 1] = kGenerator;
  return g;
}

}  // namespace

TNetDiffieHellman::TNetDiffieHellman(const TBytes& generator, const TBytes& prime, uint16_t privateBits,
                                     uint16_t primeBits) {
  // Both values are needed to use the caller's group. If either is empty, the built-in choice
  // replaces both, and the bit sizes passed in as well: key size 40 gives an 80-bit exponent and
  // the 300-bit prime.
  if (!generator.empty() && !prime.empty()) {
    generator_ = generator;
    prime_ = prime;
    privateBits_ = privateBits;
    primeBits_ = primeBits;
  } else {
    privateBits_ = privateBits;
    primeBits_ = primeBits;
    SelectBuiltInGroup(generator, prime, kDefaultKeySize);
  }
}

void TNetDiffieHellman::SelectBuiltInGroup(const TBytes& generator, const TBytes& prime, int32_t keySize) {
  const GroupRange* range = nullptr;
  for (const GroupRange& r : kRanges)
    if (keySize >= r.low && keySize <= r.high) {
      range = &r;
      break;
    }
  // A key size outside every row, such as 100, leaves all members as they were.
  if (range == nullptr) return;
  privateBits_ = range->privateBits;
  primeBits_ = range->primeBits;
  // Rounds bits up to whole bytes: 300 bits give (300 + 7) / 8 = 38, the length of the group A
  // prime.
  const size_t n = (size_t(primeBits_) + CHAR_BIT - 1) / CHAR_BIT;
  if (generator.size() * CHAR_BIT >= primeBits_ && prime.size() * CHAR_BIT >= primeBits_) {
    generator_.assign(generator.begin(), generator.begin() + ptrdiff_t(n));
    prime_.assign(prime.begin(), prime.begin() + ptrdiff_t(n));
  } else if (range->groupA) {
    prime_.assign(kGroupAPrime, kGroupAPrime + n);
    generator_ = GeneratorOf(n);
  } else {
    prime_.assign(kGroupBPrime, kGroupBPrime + n);
    generator_ = GeneratorOf(n);
  }
}

TBytes TNetDiffieHellman::GetPublicValue() {
  const size_t n = (size_t(privateBits_) + CHAR_BIT - 1) / CHAR_BIT;
  TBytes priv = NetRandomBytes(n);
  // Clears the surplus high bits of the leading byte. 80 bits fill 10 bytes exactly and the mask
  // is 0xFF; 300 bits in 38 bytes leave 4 spare bits and the mask is 0x0F.
  if (n > 0) priv[0] &= uint8_t(UINT8_MAX >> (CHAR_BIT * n - privateBits_));  // privateBits_ bits
  // Each call draws a new private value and replaces the old one, so GetSharedKey belongs to the
  // public value returned last.
  privateValue_ = std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(priv));
  std::fill(priv.begin(), priv.end(), 0);
  primeValue_ = std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(prime_));
  TBigInteger g = TBigInteger::CreateFromBytes(generator_);
  return g.ModPow(*privateValue_, *primeValue_).ToBytes(kPublicValueSize);
}

TBytes TNetDiffieHellman::GetSharedKey(const TBytes& otherPublic) {
  // The private value and the prime number are set up in GetPublicValue, which therefore has to
  // run first.
  KW_ASSERT(privateValue_ && primeValue_, "OraNetCrypt");
  TBigInteger y = TBigInteger::CreateFromBytes(otherPublic);
  // 1 < Y < p - 1: the values 0, 1 and p - 1 (and anything outside the
  // group) would force the shared key to a value an attacker knows.
  TBigInteger one = TBigInteger::CreateFromInt64(1);
  TBigInteger pMinusOne = primeValue_->Subtract(one);
  if (!y.Greater(one) || !y.Less(pMinusOne)) throw Exception(net_msg::sDhBadPublicValue);
  return y.ModPow(*privateValue_, *primeValue_).ToBytes(int32_t(otherPublic.size()));
}

// ---- block helper ----

TNetBlockCipher::TNetBlockCipher(std::unique_ptr<TSymmetricAlgorithm> cipher)
    : cipher_(std::move(cipher)), blockSize_(cipher_->GetBlockSize()) {
  // ECB makes the cipher treat each block on its own; any other mode would add a second chaining
  // to the one done here.
  cipher_->SetMode(cmECB);
}

void TNetBlockCipher::SetKey(const uint8_t* key, size_t length) {
  cipher_->SetMode(cmECB);
  cipher_->SetKey(key, uint32_t(length));
}

void TNetBlockCipher::Encrypt(uint8_t* block) { cipher_->EncryptBuffer(block, block, uint32_t(blockSize_)); }
void TNetBlockCipher::Decrypt(uint8_t* block) { cipher_->DecryptBuffer(block, block, uint32_t(blockSize_)); }

void TNetBlockCipher::EncryptCbc(uint8_t* data, size_t length, uint8_t* chain) {
  // Only whole blocks are processed. With 16-byte blocks and a length of 20, the last 4 bytes stay
  // unchanged. On return chain holds the last ciphertext block, so the next call continues the
  // same CBC stream.
  for (size_t off = 0; off + blockSize_ <= length; off += blockSize_) {
    for (size_t i = 0; i < blockSize_; ++i) data[off + i] ^= chain[i];
    Encrypt(data + off);
    std::memcpy(chain, data + off, blockSize_);
  }
}

void TNetBlockCipher::DecryptCbc(uint8_t* data, size_t length, uint8_t* chain) {
  uint8_t saved[kMaxBlock];
  for (size_t off = 0; off + blockSize_ <= length; off += blockSize_) {
    // Decryption is in place, and the next block needs this ciphertext as its chain, so it is
    // saved before being overwritten.
    std::memcpy(saved, data + off, blockSize_);
    Decrypt(data + off);
    for (size_t i = 0; i < blockSize_; ++i) data[off + i] ^= chain[i];
    std::memcpy(chain, saved, blockSize_);
  }
}

// ---- DES ----

TNetDESCipher::TNetDESCipher() : block_(std::make_unique<TCipher_1DES>()) {}

void TNetDESCipher::SetKey(const TBytes& key) {
  KW_ASSERT(key.size() >= kDesBlock, "OraNetCrypt");
  block_.SetKey(key.data(), kDesBlock);
  // Setting a key also zeroes the chain, so SetIV has to come after SetKey to have an effect.
  std::memset(chain_, 0, kDesBlock);
}

void TNetDESCipher::SetIV(const uint8_t* iv) { std::memcpy(chain_, iv, kDesBlock); }

TBytes TNetDESCipher::Encrypt(const TBytes& data) {
  TBytes r = data;
  block_.EncryptCbc(r.data(), r.size(), chain_);
  return r;
}

TBytes TNetDESCipher::Decrypt(const TBytes& data) {
  TBytes r = data;
  block_.DecryptCbc(r.data(), r.size(), chain_);
  return r;
}

TBytes TNetDESCipher::EncryptTail(const TBytes& data) {
  // For whole-block data the result is the last ciphertext block, which depends on every block
  // before it. The chain moves on as with Encrypt, and input under 8 bytes gives an empty result.
  TBytes e = Encrypt(data);
  if (e.size() < kDesBlock) return TBytes();
  return TBytes(e.end() - kDesBlock, e.end());
}

// ---- 3DES ----

const uint8_t TNet3DESCipher::kFixedIV[kDesBlock] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

TNet3DESCipher::TNet3DESCipher(int32_t keyLength)
    : keyLength_(keyLength), block_(std::make_unique<TCipher_3DES>()) {}

void TNet3DESCipher::SetKey(const TBytes& key) {
  // A positive keyLength_ takes that many leading bytes of the key; zero or less takes the whole
  // key.
  size_t n = keyLength_ > 0 ? size_t(keyLength_) : key.size();
  KW_ASSERT(key.size() >= n, "OraNetCrypt");
  block_.SetKey(key.data(), n);
  ResetChain();
}

void TNet3DESCipher::ResetChain() {
  std::memcpy(chain_, kFixedIV, kDesBlock);
  // Forgets the direction too, so the next SealData or OpenData decides it again.
  mark_ = kMarkNone;
}

void TNet3DESCipher::BlockE(uint8_t* b) {
  // Once a body has been opened first, sealing uses the block decryption. BlockD mirrors this, so
  // after the first body both directions run the same block operation until ResetChain.
  if (mark_ == kMarkOpened)
    block_.Decrypt(b);
  else
    block_.Encrypt(b);
}

void TNet3DESCipher::BlockD(uint8_t* b) {
  if (mark_ == kMarkSealed)
    block_.Encrypt(b);
  else
    block_.Decrypt(b);
}

int32_t TNet3DESCipher::SealData(uint8_t* body, int32_t n) {
  // Zero fill up to a whole block, then a trailer byte with the fill plus one. For n = 13 the fill
  // is 3, the trailer is 4 and the result 17; for n = 16 there is no fill, the trailer is 1 and
  // the result is again 17. The buffer needs room for up to 8 bytes beyond n.
  int32_t f = n % kDesBlock == 0 ? 0 : kDesBlock - n % kDesBlock;
  std::memset(body + n, 0, size_t(f));
  if (mark_ == kMarkNone) mark_ = kMarkSealed;
  for (int32_t off = 0; off < n + f; off += kDesBlock) {
    for (int i = 0; i < kDesBlock; ++i) body[off + i] ^= chain_[i];
    BlockE(body + off);
    std::memcpy(chain_, body + off, kDesBlock);
  }
  body[n + f] = uint8_t(f + 1);
  return n + f + 1;
}

int32_t TNet3DESCipher::OpenData(uint8_t* body, int32_t n) {
  if (n < 1) return -1;
  uint8_t b = body[n - 1];
  // The trailer must be 1 to 8 and the rest whole blocks. These checks come before mark_ and
  // chain_ change, so a refused body leaves the shared chain where it was. A length of 17 with
  // trailer 4 opens to 13.
  if (b > kDesBlock || b == 0 || (n - 1) % kDesBlock != 0 || n - b < 0) return -1;
  if (mark_ == kMarkNone) mark_ = kMarkOpened;
  uint8_t saved[kDesBlock];
  for (int32_t off = 0; off < n - 1; off += kDesBlock) {
    std::memcpy(saved, body + off, kDesBlock);
    BlockD(body + off);
    for (int i = 0; i < kDesBlock; ++i) body[off + i] ^= chain_[i];
    std::memcpy(chain_, saved, kDesBlock);
  }
  return n - b;
}

TBytes TNet3DESCipher::Encrypt(const TBytes& data) {
  TBytes r = data;
  // Uses the same chain and direction mark as the sealed bodies, but doesn't set the mark itself.
  // An incomplete last block is returned unchanged.
  for (size_t off = 0; off + kDesBlock <= r.size(); off += kDesBlock) {
    for (int i = 0; i < kDesBlock; ++i) r[off + i] ^= chain_[i];
    BlockE(r.data() + off);
    std::memcpy(chain_, r.data() + off, kDesBlock);
  }
  return r;
}

TBytes TNet3DESCipher::Decrypt(const TBytes& data) {
  TBytes r = data;
  uint8_t saved[kDesBlock];
  for (size_t off = 0; off + kDesBlock <= r.size(); off += kDesBlock) {
    std::memcpy(saved, r.data() + off, kDesBlock);
    BlockD(r.data() + off);
    for (int i = 0; i < kDesBlock; ++i) r[off + i] ^= chain_[i];
    std::memcpy(chain_, saved, kDesBlock);
  }
  return r;
}

// ---- RC4 ----

class TRc4Stream {
 public:
  TRc4Stream() { cipher_.SetMode(cmECB); }
  // Setting the key starts a new key stream; between keys, successive Apply calls continue it.
  void SetKey(const uint8_t* key, size_t length) {
    cipher_.SetMode(cmECB);
    cipher_.SetKey(key, uint32_t(length));
  }
  // RC4 xors with its key stream, so the same call encrypts and decrypts.
  void Apply(uint8_t* data, size_t n) {
    if (n > 0) cipher_.EncryptBuffer(data, data, uint32_t(n));
  }

 private:
  TCipher_RC4 cipher_;
};

namespace {
// Key derivation of the stream ciphers: the byte after the shared key (for
// integrity streams, or for encryption), and the bytes that tell the send
// key from the receive key.
constexpr uint8_t kCipherMark = 0x7B;
constexpr uint8_t kReceiveFlip = 0xAA;
const uint8_t kRc4DeriveBlock[36] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                     0,    0,    0,    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                     0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
}

TNetRC4Cipher::TNetRC4Cipher(int32_t keySize, const TBytes& iv, bool integrity)
    : keySize_(keySize),
      iv_(iv),
      integrity_(integrity),
      derive_(std::make_unique<TRc4Stream>()),
      send_(std::make_unique<TRc4Stream>()),
      receive_(std::make_unique<TRc4Stream>()) {}

// Defined here because destroying the unique_ptr members needs the complete TRc4Stream, which the
// header only declares.
TNetRC4Cipher::~TNetRC4Cipher() = default;

void TNetRC4Cipher::SetKey(const TBytes& key) {
  KW_ASSERT(key.size() >= size_t(keySize_), "OraNetCrypt");
  // Takes the last keySize_ bytes of the shared key, not the first, then adds the marker and the
  // IV.
  TBytes k(key.end() - keySize_, key.end());
  k.push_back(integrity_ ? kDeriveMark : kCipherMark);
  k.insert(k.end(), iv_.begin(), iv_.end());
  derive_->SetKey(k.data(), k.size());
  DeriveStreams();
}

void TNetRC4Cipher::DeriveStreams() {
  // keySize_ also sets how much of the 36-byte table is used, so it can't exceed 36. derive_ isn't
  // keyed again here, so each reset encrypts the same bytes with a later part of its stream and
  // arrives at new keys.
  TBytes b(kRc4DeriveBlock, kRc4DeriveBlock + keySize_);
  derive_->Apply(b.data(), b.size());
  if (!integrity_) {
    send_->SetKey(b.data(), b.size());
    // The two directions get keys of equal length that differ in the last byte, so that they don't
    // share a key stream.
    b.back() ^= kReceiveFlip;
    receive_->SetKey(b.data(), b.size());
  } else {
    b.push_back(kSendMark);
    send_->SetKey(b.data(), b.size());
    // Replaces the send marker instead of adding a byte, so both integrity keys are keySize_ + 1
    // bytes long.
    b.back() = kReceiveMark;
    receive_->SetKey(b.data(), b.size());
  }
}

int32_t TNetRC4Cipher::SealData(uint8_t* body, int32_t n) {
  send_->Apply(body, size_t(n));
  body[n] = 0;
  return n + 1;
}

int32_t TNetRC4Cipher::OpenData(uint8_t* body, int32_t n) {
  // The zero trailer is checked before the stream is used; a refused body doesn't move the receive
  // position.
  if (n < 1 || body[n - 1] != 0) return -1;
  receive_->Apply(body, size_t(n - 1));
  return n - 1;
}

TBytes TNetRC4Cipher::SendKeyBlock(size_t count) {
  TBytes r(count, 0);
  // Encrypting zeros yields the key stream itself.
  send_->Apply(r.data(), count);
  return r;
}

TBytes TNetRC4Cipher::ReceiveKeyBlock(size_t count) {
  TBytes r(count, 0);
  receive_->Apply(r.data(), count);
  return r;
}

// ---- AES ----

TNetAESCipher::TNetAESCipher(int32_t keySize, const TBytes& iv, bool integrity)
    : keySize_(keySize),
      iv_(iv),
      integrity_(integrity),
      aes_(std::make_unique<TCipher_Rijndael>()),
      derive_(std::make_unique<TCipher_Rijndael>()),
      receive_(std::make_unique<TCipher_Rijndael>()) {}

void TNetAESCipher::SetKey(const TBytes& key) {
  if (!integrity_) {
    // A negative size takes the whole key, whose length then selects the AES variant.
    size_t n = keySize_ < 0 ? key.size() : size_t(keySize_);
    KW_ASSERT(key.size() >= n, "OraNetCrypt");
    aes_.SetKey(key.data(), n);
    std::memset(sendChain_, 0, kAesBlock);
    std::memset(receiveChain_, 0, kAesBlock);
    return;
  }
  // Integrity mode uses 5 bytes of the key and one full block of the IV, whatever keySize_ says.
  KW_ASSERT(key.size() >= kIntegrityKeyBytes && iv_.size() >= kAesBlock, "OraNetCrypt");
  // The derivation key: the shared key's first bytes and a marker byte.
  uint8_t a[kAesKey128] = {};
  std::memcpy(a, key.data(), kIntegrityKeyBytes);
  a[kIntegrityKeyBytes] = kDeriveMark;
  derive_.SetKey(a, sizeof a);
  std::memcpy(deriveChain_, iv_.data(), kAesBlock);
  sendBlocks_.clear();
  receiveBlocks_.clear();
  DeriveKeys();
}

void TNetAESCipher::DeriveKeys() {
  // Two blocks: the next key, marked per direction, and the next chain.
  uint8_t block[2 * kAesBlock] = {};
  derive_.EncryptCbc(block, sizeof block, deriveChain_);
  uint8_t c[kAesKey128], d[kAesBlock];
  std::memcpy(c, block, sizeof c);
  std::memcpy(d, block + kAesBlock, sizeof d);
  // Has to come before the direction markers are written into c: the next derivation is keyed with
  // the unmarked bytes. Since key and chain are both replaced, each reset leads to a different
  // pair of stream keys.
  derive_.SetKey(c, sizeof c);
  std::memcpy(deriveChain_, d, sizeof d);
  // The marker overwrites byte 5, so the two direction keys differ in that byte alone, while both
  // chains start from the same block.
  c[kIntegrityKeyBytes] = kReceiveMark;
  receive_.SetKey(c, sizeof c);
  std::memcpy(receiveChain_, d, sizeof d);
  c[kIntegrityKeyBytes] = kSendMark;
  aes_.SetKey(c, sizeof c);
  std::memcpy(sendChain_, d, sizeof d);
}

int32_t TNetAESCipher::SealData(uint8_t* body, int32_t n) {
  // The same layout as the 3DES trailer, with 16-byte blocks: n = 20 gets 12 fill bytes and
  // trailer 13, 33 bytes in all. OpenData takes 33 - 13 and returns 20.
  int32_t f = n % kAesBlock == 0 ? 0 : kAesBlock - n % kAesBlock;
  std::memset(body + n, 0, size_t(f));
  // A zero chain for each body, so bodies can be opened independently and ResetStreams has nothing
  // to do in encryption mode.
  uint8_t chain[kAesBlock] = {};
  aes_.EncryptCbc(body, size_t(n + f), chain);
  body[n + f] = uint8_t(f + 1);
  return n + f + 1;
}

int32_t TNetAESCipher::OpenData(uint8_t* body, int32_t n) {
  if (n < 1) return -1;
  uint8_t b = body[n - 1];
  if (b > kAesBlock || b == 0 || (n - 1) % kAesBlock != 0 || n - b < 0) return -1;
  uint8_t chain[kAesBlock] = {};
  aes_.DecryptCbc(body, size_t(n - 1), chain);
  return n - b;
}

TBytes TNetAESCipher::SendKeyBlock(size_t count) {
  // The previous result stays in sendBlocks_ and is the plaintext of the next call, starting from
  // zeros after SetKey. count should be a multiple of 16, because EncryptCbc leaves an incomplete
  // block as it is.
  if (sendBlocks_.size() != count) sendBlocks_.resize(count, 0);
  aes_.EncryptCbc(sendBlocks_.data(), count, sendChain_);
  return sendBlocks_;
}

TBytes TNetAESCipher::ReceiveKeyBlock(size_t count) {
  if (receiveBlocks_.size() != count) receiveBlocks_.resize(count, 0);
  // Runs as SendKeyBlock does, but with its own cipher, chain and blocks, so the two directions
  // advance independently.
  receive_.EncryptCbc(receiveBlocks_.data(), count, receiveChain_);
  return receiveBlocks_;
}

TBytes TNetAESCipher::EncryptPadded(const TBytes& data) {
  TBytes r = data;
  // Padding is added even to whole blocks, so that the last byte is a pad count: 20 bytes get 12
  // bytes of value 12, and 32 bytes get 16 of value 16.
  size_t p = kAesBlock - data.size() % kAesBlock;
  r.insert(r.end(), p, uint8_t(p));
  return EncryptRaw(r);
}

TBytes TNetAESCipher::EncryptRaw(const TBytes& data) {
  TBytes r = data;
  uint8_t chain[kAesBlock] = {};
  // Rounds the length down to whole blocks; the bytes after them are returned unencrypted.
  aes_.EncryptCbc(r.data(), r.size() - r.size() % kAesBlock, chain);
  return r;
}

TBytes TNetAESCipher::DecryptRaw(const TBytes& data) {
  TBytes r = data;
  uint8_t chain[kAesBlock] = {};
  aes_.DecryptCbc(r.data(), r.size() - r.size() % kAesBlock, chain);
  return r;
}

TBytes TNetAESCipher::DecryptPadded(const TBytes& data, int32_t& code) {
  // An incomplete length is reported through code without decrypting: 35 bytes give code 3 and 35
  // zero bytes.
  if (data.size() % kAesBlock != 0) {
    code = int32_t(data.size() % kAesBlock);
    return TBytes(data.size(), 0);
  }
  code = 0;
  if (data.empty()) return TBytes();
  TBytes r = DecryptRaw(data);
  uint8_t b = r.back();
  // Only the last byte is looked at. A count over 16 gives an empty result while code stays 0, so
  // code alone doesn't tell the caller that there is data. Up to 16, the resize can't underflow,
  // since r holds at least one block here.
  if (b > kAesBlock) return TBytes();
  r.resize(r.size() - b);
  return r;
}

}  // namespace kw
