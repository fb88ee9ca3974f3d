// Client-side field encryption: format, every field type, tampering and
// wrong keys, persistence of the password.
#include <gtest/gtest.h>

#include <functional>
#include <list>

#include "CryptoTestUtil.h"
#include "base/KwErrors.h"
#include "base/KwVariant.h"
#include "crypto/KwEncryption.h"
#include "crypto/KwHash.h"

using namespace kw;
using namespace kw::enc_types;
using namespace kwtest;

namespace {

// Returns the message of a kw::Exception, or an empty string if f returns normally, so comparing
// with "" asserts that nothing was thrown. Exceptions of other types pass through to gtest.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const kw::Exception& e) {
    return e.what();
  }
  return "";
}

// A blob as the record store keeps it: a chain of pieces.
class TestBlob : public IKwBlobPieces {
 public:
  TestBlob(const Bytes& data, const std::vector<size_t>& sizes) {
    // The sizes are used in turn, over and over, and the last piece takes what is left: 100 bytes
    // with {7, 40, 3, 100} become 7, 40, 3 and 50. The list must not be empty, because of the
    // modulo, and needs an entry above 0 for the loop to end.
    size_t pos = 0, k = 0;
    while (pos < data.size()) {
      size_t n = std::min(sizes[k % sizes.size()], data.size() - pos);
      pieces_.push_back(Piece{Bytes(data.begin() + long(pos), data.begin() + long(pos + n)), uint32_t(n)});
      pos += n;
      ++k;
    }
  }
  bool IsEmpty() override { return pieces_.empty() || pieces_.front().used == 0; }
  // Adds up the used bytes and not the capacity, so the size drops once decryption has shrunk the
  // pieces through SetPieceUsed.
  uint32_t GetSize() override {
    uint32_t n = 0;
    for (auto& p : pieces_) n += p.used;
    return n;
  }
  void* FirstPiece() override { return pieces_.empty() ? nullptr : &pieces_.front(); }
  // The caller knows a piece only by its address, so the search compares addresses; the last piece
  // and an unknown address both give null.
  void* NextPiece(void* piece) override {
    for (auto it = pieces_.begin(); it != pieces_.end(); ++it)
      if (&*it == piece) return std::next(it) == pieces_.end() ? nullptr : &*std::next(it);
    return nullptr;
  }
  uint8_t* PieceData(void* piece) override { return static_cast<Piece*>(piece)->data.data(); }
  uint32_t PieceUsed(void* piece) override { return static_cast<Piece*>(piece)->used; }
  // Changes the count alone and keeps the bytes. Content reads up to this count, so it must not
  // exceed the size of the piece's data.
  void SetPieceUsed(void* piece, uint32_t used) override { static_cast<Piece*>(piece)->used = used; }
  Bytes Content() {
    Bytes out;
    for (auto& p : pieces_) out.insert(out.end(), p.data.begin(), p.data.begin() + p.used);
    return out;
  }

 private:
  struct Piece {
    Bytes data;
    uint32_t used;
  };
  // A list, because the addresses of its elements serve as piece handles and its nodes do not
  // move.
  std::list<Piece> pieces_;
};

// Brings the variant's three forms down to plain bytes, UTF-16 units with the low byte first; any
// other alternative gives an empty vector.
Bytes ValueBytes(const TKwEncryptedValue& v) {
  if (auto* s = std::get_if<std::string>(&v)) return Bytes(s->begin(), s->end());
  if (auto* w = std::get_if<std::u16string>(&v)) {
    Bytes b;
    for (char16_t c : *w) {
      b.push_back(uint8_t(c));
      b.push_back(uint8_t(c >> 8));
    }
    return b;
  }
  if (auto* b = std::get_if<std::vector<uint8_t>>(&v)) return *b;
  return {};
}

// Encrypts plain as the given type and decrypts the stored form back.
Bytes RoundTrip(TKwEncryptor& enc, TKwEncryptor& dec, uint16_t type, const Bytes& plain,
                TKwDecryptedDataType* kind = nullptr) {
  uint32_t len = uint32_t(plain.size());
  TKwEncryptedValue v;
  // len goes in as the plaintext length in bytes and comes back as the length of the stored form,
  // in characters for the two string types and in bytes for the others.
  if (type != dtBlob) v = enc.EncryptValue(plain.data(), type, len);
  TKwDecryptedDataType dt = ddtNonEncrypted;
  uint32_t outLen = 0;
  Bytes buffer;
  if (type == dtAnsiString) {
    std::string s = std::get<std::string>(v);
    EXPECT_EQ(len, s.size());
    buffer.assign(s.begin(), s.end());
    // outLen goes in as 0, so this terminator is what marks the end of the text.
    buffer.push_back(0);
    dec.DecryptValue(buffer.data(), type, outLen, dt);
  } else if (type == dtWideString) {
    std::u16string w = std::get<std::u16string>(v);
    EXPECT_EQ(len, w.size());
    std::u16string copy = w + u'\0';
    outLen = 0;
    dec.DecryptValue(copy.data(), type, outLen, dt);
    // outLen now counts bytes of plaintext, not UTF-16 units. They are copied raw because the
    // tests use odd lengths such as 5, which no string of 2-byte units could hold.
    buffer.assign(reinterpret_cast<uint8_t*>(copy.data()), reinterpret_cast<uint8_t*>(copy.data()) + outLen);
    if (kind) *kind = dt;
    return buffer;
  } else if (type == dtBlob) {
    Bytes raw;
    uint32_t l = uint32_t(plain.size());
    enc.EncryptData(raw, plain.data(), l);
    // The first piece of 7 bytes ends inside the 16-byte tag that opens a value with a header, so
    // recognising the value means reading across pieces.
    TestBlob blob(raw, {7, 40, 3, 100});
    dec.DecryptValue(&blob, dtBlob, outLen, dt);
    if (kind) *kind = dt;
    EXPECT_EQ(outLen, blob.GetSize());
    return blob.Content();
  } else {
    buffer = std::get<std::vector<uint8_t>>(v);
    EXPECT_EQ(len, buffer.size());
    outLen = len;
    dec.DecryptValue(buffer.data(), type, outLen, dt);
  }
  if (kind) *kind = dt;
  buffer.resize(outLen);
  return buffer;
}

}  // namespace

TEST(EncryptionTest, EveryTypeAlgorithmAndDigestRoundTrips) {
  std::mt19937 rng(42);
  const uint16_t types[] = {dtAnsiString, dtWideString, dtFixedBytes, dtMemo, dtWideMemo, dtBlob};
  for (int alg = eaTripleDES; alg <= eaRC4; ++alg) {
    for (int hash = haSHA1; hash <= haSHA2_512; ++hash) {
      for (int header = ehTagAndHash; header <= ehNone; ++header) {
        TKwEncryptor enc, dec;
        // Two objects with the same settings, so that decryption depends on settings and password
        // and not on state left by encryption.
        for (TKwEncryptor* e : {&enc, &dec}) {
          e->SetEncryptionAlgorithm(TKwEncryptionAlgorithm(alg));
          e->SetHashAlgorithm(TKwHashAlgorithm(hash));
          e->SetDataHeader(TKwEncDataHeader(header));
          e->SetPassword("p\xC3\xA4ssw\xC3\xB6rd");
        }
        for (uint16_t type : types) {
          // The lengths lie below, on and above the 8-byte block size, and 31 is one short of two
          // 16-byte blocks.
          for (size_t n : {1u, 5u, 8u, 31u, 100u}) {
            Bytes plain = RandomBytes(rng, n);
            TKwDecryptedDataType kind;
            Bytes back = RoundTrip(enc, dec, type, plain, &kind);
            EXPECT_EQ(Hex(back), Hex(plain)) << "alg " << alg << " hash " << hash << " header " << header
                                             << " type " << type << " n " << n;
            EXPECT_EQ(kind, ddtDecrypted);
          }
        }
      }
    }
  }
}

TEST(EncryptionTest, FormatMatchesOpenSslDecryption) {
  // AES-256 with SHA-256: the enciphered part is whole blocks, so OpenSSL
  // can decipher it and every field of the format can be checked.
  TKwEncryptor enc;
  enc.SetEncryptionAlgorithm(eaAES256);
  enc.SetHashAlgorithm(haSHA2_256);
  enc.SetPassword("secret");
  Bytes plain = Text("hello, field");
  uint32_t len = uint32_t(plain.size());
  Bytes out;
  enc.EncryptData(out, plain.data(), len);
  uint32_t b = 16, h = 32, n = uint32_t(plain.size());
  // Here 12 + 8 + 32 = 52 and 52 / 16 = 3, so d = 16 * 4 = 64 and the whole value is 24 + 64 = 88
  // bytes. Adding 1 after the division leaves at least one byte of padding, even when the sum is a
  // multiple of the block size.
  uint32_t d = b * ((n + 8 + h) / b + 1);
  ASSERT_EQ(len, 24 + d);
  ASSERT_EQ(out.size(), 24 + d);
  EXPECT_EQ(Hex(Bytes(out.begin(), out.begin() + 16)), "c544e5292c9c42a5b94fe27912702901");
  // Key: the first 32 bytes of SHA-1 || MD5 || SHA-256 || SHA-512 of the
  // password's UTF-16LE bytes.
  Bytes utf16 = {'s', 0, 'e', 0, 'c', 0, 'r', 0, 'e', 0, 't', 0};
  Bytes material;
  for (const char* md : {"SHA1", "MD5", "SHA256", "SHA512"}) {
    Bytes dgst = OsslDigest(md, utf16);
    material.insert(material.end(), dgst.begin(), dgst.end());
  }
  ASSERT_EQ(material.size(), 132u);
  // The material is 20 + 16 + 32 + 64 = 132 bytes. A 32-byte key takes all 20 of SHA-1 and the
  // first 12 of MD5, so the longer digests do not reach it.
  Bytes key(material.begin(), material.begin() + 32);
  Bytes iv(out.begin() + 16, out.begin() + 24);
  // Only 8 IV bytes are stored, at offsets 16 to 23; AES needs 16, and the rest are zeros.
  iv.resize(16, 0);
  // Stops h bytes before the end, because the digest lies there in clear. That leaves 64 - 32 = 32
  // bytes, two whole blocks: 8 in front of the text, 12 of text and 12 of padding.
  Bytes enciphered(out.begin() + 24, out.begin() + 24 + (d - h));
  Bytes clear = OsslCipher("AES-256-CBC", key, iv, enciphered, false);
  ASSERT_EQ(clear.size(), d - h);
  // The length lies in bytes 4 to 7, lowest first: 12 is stored as 0c 00 00 00. The four bytes
  // before it are not checked.
  uint32_t stored = uint32_t(clear[4]) | uint32_t(clear[5]) << 8 | uint32_t(clear[6]) << 16 | uint32_t(clear[7]) << 24;
  EXPECT_EQ(stored, n);
  EXPECT_EQ(Bytes(clear.begin() + 8, clear.begin() + 8 + n), plain);
  EXPECT_EQ(Hex(Bytes(out.end() - h, out.end())), Hex(OsslDigest("SHA256", plain)));
}

TEST(EncryptionTest, BlowfishSha1SizesAndEmptyValue) {
  TKwEncryptor enc;
  enc.SetPassword("pw");
  Bytes five = Text("abcde");
  uint32_t len = 5;
  TKwEncryptedValue v = enc.EncryptValue(five.data(), dtAnsiString, len);
  // With 8-byte blocks and a 20-byte digest, 5 + 8 + 20 = 33 and 33 / 8 = 4, so d = 8 * 5 = 40.
  // The 24 + 40 = 64 bytes become 128 hex digits.
  EXPECT_EQ(len, 128u);
  EXPECT_EQ(std::get<std::string>(v).size(), 128u);  // 64 bytes: d = 40
  // The empty value still has the whole header and decrypts to nothing.
  uint32_t zero = 0;
  Bytes raw;
  enc.EncryptData(raw, five.data(), zero);
  EXPECT_EQ(zero, 24u + 8u * ((8 + 20) / 8 + 1));
  TKwDecryptedDataType dt;
  uint32_t l = zero;
  enc.DecryptValue(raw.data(), dtFixedBytes, l, dt);
  EXPECT_EQ(l, 0u);
  EXPECT_EQ(dt, ddtDecrypted);
}

TEST(EncryptionTest, UnrecognisedValuesAreLeftAsTheyAre) {
  TKwEncryptor enc;
  enc.SetPassword("pw");
  // These 28 digits make 14 bytes: the beginning of the tag, but not all 16 bytes of it.
  std::string shortText = "C544E5292C9C42A5B94FE2791270";
  TKwDecryptedDataType dt = ddtDecrypted;
  uint32_t len = 0;
  enc.DecryptValue(shortText.data(), dtAnsiString, len, dt);
  EXPECT_EQ(dt, ddtNonEncrypted);
  EXPECT_EQ(shortText, "C544E5292C9C42A5B94FE2791270");
  // Differs from the tag in its first byte alone, 00 for C5, which is enough to have the value
  // left as it is.
  std::string other = "0044E5292C9C42A5B94FE27912702901AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  std::string copy = other;
  len = 0;
  enc.DecryptValue(copy.data(), dtAnsiString, len, dt);
  EXPECT_EQ(dt, ddtNonEncrypted);
  EXPECT_EQ(copy, other);
  Bytes bytes(40, 1);
  len = 40;
  enc.DecryptValue(bytes.data(), dtFixedBytes, len, dt);
  EXPECT_EQ(dt, ddtNonEncrypted);
  EXPECT_EQ(bytes, Bytes(40, 1));
}

TEST(EncryptionTest, RandomIvAndPaddingPerValue) {
  TKwEncryptor enc;
  enc.SetPassword("pw");
  Bytes plain = Text("same value");
  uint32_t a = uint32_t(plain.size()), b = a;
  Bytes x, y;
  enc.EncryptData(x, plain.data(), a);
  enc.EncryptData(y, plain.data(), b);
  EXPECT_NE(x, y);
  TKwDecryptedDataType dt;
  enc.DecryptValue(x.data(), dtFixedBytes, a, dt);
  enc.DecryptValue(y.data(), dtFixedBytes, b, dt);
  EXPECT_EQ(Bytes(x.begin(), x.begin() + a), plain);
  EXPECT_EQ(Bytes(y.begin(), y.begin() + b), plain);
}

TEST(EncryptionTest, WrongPasswordAndTampering) {
  std::mt19937 rng(9);
  TKwEncryptor enc, wrong;
  enc.SetPassword("right");
  wrong.SetPassword("wrong");
  Bytes plain = RandomBytes(rng, 50);
  for (int attempt = 0; attempt < 20; ++attempt) {
    uint32_t len = uint32_t(plain.size());
    Bytes raw;
    enc.EncryptData(raw, plain.data(), len);
    Bytes copy = raw;
    TKwDecryptedDataType dt;
    uint32_t l = len;
    // Either message is accepted: a wrong key turns the enciphered length into noise, which may be
    // rejected before any digest is compared.
    std::string err = ErrorOf([&] { wrong.DecryptValue(copy.data(), dtFixedBytes, l, dt); });
    EXPECT_TRUE(err == "Encrypted data is corrupt" || err == "Encrypted data is corrupt - Invalid hash") << err;
  }
  // One flipped bit anywhere in the enciphered part or the digest is caught.
  for (size_t pos = 24; pos < 24 + 80; pos += 7) {
    uint32_t len = uint32_t(plain.size());
    Bytes raw;
    enc.EncryptData(raw, plain.data(), len);
    if (pos >= raw.size()) break;
    raw[pos] ^= 0x10;
    TKwDecryptedDataType dt;
    uint32_t l = len;
    Bytes copy = raw;
    std::string err = ErrorOf([&] { enc.DecryptValue(copy.data(), dtFixedBytes, l, dt); });
    EXPECT_TRUE(err == "Encrypted data is corrupt" || err == "Encrypted data is corrupt - Invalid hash")
        << "byte " << pos << ": " << err;
    if (err == "Encrypted data is corrupt - Invalid hash") {
      // Nothing of the unverified plaintext stays in the buffer.
      EXPECT_EQ(std::search(copy.begin(), copy.end(), plain.begin(), plain.begin() + 8), copy.end());
    }
  }
  // ihSkipData and ihIgnoreError.
  uint32_t len = uint32_t(plain.size());
  Bytes raw;
  enc.EncryptData(raw, plain.data(), len);
  raw[raw.size() - 1] ^= 1;  // the stored digest
  TKwDecryptedDataType dt;
  Bytes copy = raw;
  uint32_t l = len;
  enc.SetInvalidHashAction(ihSkipData);
  enc.DecryptValue(copy.data(), dtFixedBytes, l, dt);
  EXPECT_EQ(l, 0u);
  EXPECT_EQ(dt, ddtError);
  enc.SetInvalidHashAction(ihIgnoreError);
  copy = raw;
  l = len;
  // Only the digest was altered, so ignoring the mismatch gives the full plaintext, reported as
  // ddtDecrypted like an intact value.
  enc.DecryptValue(copy.data(), dtFixedBytes, l, dt);
  EXPECT_EQ(l, plain.size());
  EXPECT_EQ(dt, ddtDecrypted);
}

TEST(EncryptionTest, BadSizesFailCleanly) {
  TKwEncryptor enc;
  enc.SetPassword("pw");
  Bytes tooShort(40, 0);
  // The correct tag makes the value count as encrypted, so a bad size is now an error and no
  // longer a reason to leave it alone. After tag and IV only 16 bytes remain, fewer than the
  // 20-byte digest.
  std::copy_n(FromHex("c544e5292c9c42a5b94fe27912702901").begin(), 16, tooShort.begin());
  TKwDecryptedDataType dt;
  uint32_t l = 40;
  EXPECT_EQ(ErrorOf([&] { enc.DecryptValue(tooShort.data(), dtFixedBytes, l, dt); }), "Invalid encrypted data size");
  // 45 bytes after the first 24 are no multiple of the 8-byte block. The filler is not 0, because
  // trailing zeros of a dtFixedBytes value can be column padding.
  Bytes odd(24 + 45, 7);
  std::copy_n(FromHex("c544e5292c9c42a5b94fe27912702901").begin(), 16, odd.begin());
  l = uint32_t(odd.size());
  Bytes copy = odd;
  EXPECT_EQ(ErrorOf([&] { enc.DecryptValue(copy.data(), dtMemo, l, dt); }), "");  // not hex: unrecognised
  l = uint32_t(odd.size());
  EXPECT_EQ(ErrorOf([&] { enc.DecryptValue(odd.data(), dtFixedBytes, l, dt); }), "Invalid encrypted data size");
  Bytes v(10, 1);
  uint32_t n = 10;
  EXPECT_EQ(ErrorOf([&] { enc.EncryptValue(v.data(), 5, n); }), "Data type can't be encrypted: 5");
  EXPECT_EQ(ErrorOf([&] { enc.DecryptValue(v.data(), 9, n, dt); }), "Data type can't be encrypted: 9");
}

TEST(EncryptionTest, FixedBytesPaddedWithZeros) {
  TKwEncryptor enc;
  enc.SetPassword("pw");
  for (size_t n : {1u, 7u, 8u, 9u, 33u}) {
    Bytes plain(n, 0x5A);
    uint32_t len = uint32_t(n);
    Bytes raw;
    enc.EncryptData(raw, plain.data(), len);
    // For n = 1 the stored 56 bytes grow to 69, and 69 - 24 = 45 is no multiple of 8, so
    // decryption has to find the real end by itself; it is given the full width as length.
    raw.resize(raw.size() + 13, 0);  // the column's width
    uint32_t l = uint32_t(raw.size());
    TKwDecryptedDataType dt;
    enc.DecryptValue(raw.data(), dtFixedBytes, l, dt);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + l), plain) << n;
  }
}

TEST(EncryptionTest, NoHeaderKeepsLengthAndNeedsTheKey) {
  TKwEncryptor enc, other;
  enc.SetDataHeader(ehNone);
  other.SetDataHeader(ehNone);
  enc.SetPassword("k1");
  other.SetPassword("k2");
  Bytes plain = Text("twenty-one bytes long");
  uint32_t a = uint32_t(plain.size()), b = a;
  Bytes x, y;
  enc.EncryptData(x, plain.data(), a);
  enc.EncryptData(y, plain.data(), b);
  // With ehNone there is no room for tag, IV, length or digest. 21 is no multiple of 8, so the
  // last partial block must come through without padding.
  EXPECT_EQ(x.size(), plain.size());
  EXPECT_EQ(x, y);  // every value starts from a zero IV
  Bytes copy = x;
  uint32_t l = uint32_t(copy.size());
  TKwDecryptedDataType dt;
  other.DecryptValue(copy.data(), dtFixedBytes, l, dt);
  // Without a digest there is no mismatch to report: the wrong key gives wrong bytes and no
  // exception.
  EXPECT_NE(copy, plain);
  enc.DecryptValue(x.data(), dtFixedBytes, l, dt);
  EXPECT_EQ(x, plain);
  uint32_t zero = 0;
  Bytes none;
  enc.EncryptData(none, plain.data(), zero);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(zero, 0u);
}

TEST(EncryptionTest, KeyRules) {
  TKwEncryptor enc;
  Bytes v(4, 1);
  uint32_t n = 4;
  Bytes out;
  EXPECT_EQ(ErrorOf([&] { enc.EncryptData(out, v.data(), n); }), "Key is invalid. Set Key or Password first");
  enc.SetPassword("x");
  EXPECT_EQ(ErrorOf([&] { enc.SetPassword(""); }), "Key is invalid. Set Key or Password first");
  // An explicit key replaces the password; the cipher checks its length.
  TKwEncryptor k1, k2;
  k1.SetEncryptionAlgorithm(eaAES128);
  k2.SetEncryptionAlgorithm(eaAES128);
  Bytes bad(20, 3), key(16, 3);
  // The length is checked in SetKey and not at first use. 20 lies between 16 and 32, but AES takes
  // only 16, 24 or 32 bytes.
  EXPECT_EQ(ErrorOf([&] { k1.SetKey(bad.data(), uint32_t(bad.size())); }),
            "Length from Encryption key is invalid.\r\nKeysize for TCipher_Rijndael must be 16-32 bytes");
  k1.SetKey(key.data(), 16);
  k2.SetKey(key.data(), 0, 16);
  EXPECT_EQ(k1.Password(), "");
  EXPECT_EQ(Hex(RoundTrip(k1, k2, dtFixedBytes, Text("explicit"))), Hex(Text("explicit")));
  // RC4 is keyed afresh for every value: values decrypt in any order.
  TKwEncryptor r;
  r.SetEncryptionAlgorithm(eaRC4);
  r.SetPassword("rc4");
  Bytes p1 = Text("first"), p2 = Text("second");
  // These start as plaintext lengths. EncryptData replaces them with the stored lengths that
  // DecryptValue needs, and DecryptValue turns them back into plaintext lengths.
  uint32_t l1 = 5, l2 = 6;
  Bytes c1, c2;
  r.EncryptData(c1, p1.data(), l1);
  r.EncryptData(c2, p2.data(), l2);
  TKwDecryptedDataType dt;
  r.DecryptValue(c2.data(), dtFixedBytes, l2, dt);
  r.DecryptValue(c1.data(), dtFixedBytes, l1, dt);
  EXPECT_EQ(Bytes(c1.begin(), c1.begin() + l1), p1);
  EXPECT_EQ(Bytes(c2.begin(), c2.begin() + l2), p2);
}

TEST(EncryptionTest, PasswordPersistence) {
  TKwEncryptor enc;
  enc.SetEncryptionAlgorithm(eaCast128);
  enc.SetPassword("pa\xC3\x9F");
  auto props = enc.StoredProperties();
  std::string stored;
  // Traced by character: p is 70 00 and becomes 8F FF, a is 61 00 and becomes 9E FF, and the last
  // one is DF 00 and becomes 20 FF.
  for (auto& [name, value] : props)
    if (name == "EncryptedPassword") stored = value;
  // UTF-16LE of "paß" with every byte complemented, in upper-case hex.
  EXPECT_EQ(stored, "8FFF9EFF20FF");
  TKwEncryptor back;
  // Each stored pair must be accepted, the algorithm as well as the password, because back gets no
  // other setup before it decrypts.
  for (auto& [name, value] : props) EXPECT_TRUE(back.ReadStoredProperty(name, value)) << name;
  EXPECT_EQ(back.Password(), "pa\xC3\x9F");
  EXPECT_EQ(back.EncryptionAlgorithm(), eaCast128);
  EXPECT_EQ(Hex(RoundTrip(enc, back, dtMemo, Text("persisted"))), Hex(Text("persisted")));
  TKwEncryptor clear;
  EXPECT_TRUE(clear.ReadStoredProperty("Password", "plain"));
  EXPECT_EQ(clear.Password(), "plain");
  EXPECT_FALSE(clear.ReadStoredProperty("Other", "x"));
}

TEST(EncryptionTest, BlobAcrossOddPieces) {
  std::mt19937 rng(77);
  TKwEncryptor enc;
  enc.SetEncryptionAlgorithm(eaAES192);
  enc.SetHashAlgorithm(haSHA2_512);
  enc.SetPassword("blob");
  // Length 0 gives a blob with a header and no text. For 1000 bytes, with 16-byte blocks and a
  // 64-byte digest, d = 16 * (1072 / 16 + 1) = 1088 and the blob holds 1112 bytes.
  for (size_t n : {0u, 3u, 64u, 1000u}) {
    Bytes plain = RandomBytes(rng, n);
    uint32_t len = uint32_t(n);
    Bytes raw;
    enc.EncryptData(raw, plain.data(), len);
    for (std::vector<size_t> sizes : {std::vector<size_t>{5}, {16, 17}, {33, 1, 64}, {4096}}) {
      TestBlob blob(raw, sizes);
      uint32_t l = 0;
      TKwDecryptedDataType dt;
      enc.DecryptValue(&blob, dtBlob, l, dt);
      EXPECT_EQ(dt, ddtDecrypted);
      EXPECT_EQ(l, n);
      EXPECT_EQ(Hex(blob.Content()), Hex(plain)) << n;
    }
    // A tampered blob is refused and its pieces keep the ciphertext.
    if (n > 0) {
      Bytes bad = raw;
      // The third byte from the end lies in the 64-byte digest, so only the comparison of digests
      // can fail and one exact message is expected.
      bad[bad.size() - 3] ^= 4;
      TestBlob blob(bad, {10, 20});
      uint32_t l = 0;
      TKwDecryptedDataType dt;
      EXPECT_EQ(ErrorOf([&] { enc.DecryptValue(&blob, dtBlob, l, dt); }), "Encrypted data is corrupt - Invalid hash");
      EXPECT_EQ(blob.Content(), bad);
    }
  }
  // Not encrypted: left alone.
  TestBlob plainBlob(Text("just some text in a blob"), {8});
  uint32_t l = 0;
  TKwDecryptedDataType dt;
  enc.DecryptValue(&plainBlob, dtBlob, l, dt);
  EXPECT_EQ(dt, ddtNonEncrypted);
}

TEST(EncryptionTest, UtilsHandOutBoundMethods) {
  TKwEncryptor enc;
  enc.SetPassword("m");
  // Both methods work on enc through the pointer given here, so enc must outlive them.
  TEncryptionMethod e = TKwEncryptorUtils::GetEncryptionMethod(&enc);
  TDecryptionMethod d = TKwEncryptorUtils::GetDecryptionMethod(&enc);
  Bytes plain = Text("via methods");
  uint32_t len = uint32_t(plain.size());
  Bytes stored = ValueBytes(e(plain.data(), dtFixedBytes, len));
  TKwDecryptedDataType dt;
  d(stored.data(), dtFixedBytes, len, dt);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + len), plain);
  TEncryptDataMethod raw = TKwEncryptorUtils::GetEncryptDataMethod(&enc);
  Bytes out;
  uint32_t n = uint32_t(plain.size());
  raw(out, plain.data(), n);
  EXPECT_EQ(out.size(), n);
}

TEST(EncryptionTest, EncryptionHandlerFillsVariants) {
  TKwEncryptor enc;
  enc.SetPassword("handler");
  TEncryptionHandler handler = TKwEncryptorUtils::GetEncryptionHandler(&enc);
  Bytes plain = Text("abc");
  kw::Variant v;
  uint32_t len = 3;
  handler(v, plain.data(), dtAnsiString, len);
  ASSERT_EQ(v.VType(), kw::varString);
  std::string text = v.VString();
  EXPECT_EQ(len, text.size());
  TKwDecryptedDataType dt;
  uint32_t l = 0;
  enc.DecryptValue(text.data(), dtAnsiString, l, dt);
  EXPECT_EQ(text.substr(0, l), "abc");
  len = 3;
  // The same variant is used again, so the handler must replace both the value and the type left
  // by the previous call.
  handler(v, plain.data(), dtWideString, len);
  ASSERT_EQ(v.VType(), kw::varUString);
  EXPECT_EQ(v.VUString().size(), len);
  len = 3;
  handler(v, plain.data(), dtFixedBytes, len);
  EXPECT_EQ(v.VType(), kw::varArray | kw::varByte);
  // The array starts at index 0, so its count is the high bound plus 1: 55 + 1 = 56 for three
  // bytes of plaintext.
  EXPECT_EQ(kw::VarArrayHighBound(v, 1) + 1, int32_t(len));
}
