// Messages of the cryptography units.
#pragma once

namespace kw::crypto_msg {

// Holds the message texts of the cryptography code as constants shared by the sources that include
// them. Some are printf-style templates whose arguments must match in number, type and order. This
// one takes a string and two integers: "AES", 16 and 32 give "Keysize for AES must be 16-32 bytes"
// on its second line.
inline constexpr const char* sInvalidKeySize =
    "Length from Encryption key is invalid.\r\nKeysize for %s must be %d-%d bytes";
inline constexpr const char* sNotInitialized = "%s is not initialized. Set Key first";
inline constexpr const char* sInvalidIV = "Invalid Initialization Vector";
inline constexpr const char* sGcmBlockSize =
    "GCM supports only symmetric block ciphers whose block size is 128 bits";
inline constexpr const char* sGcmModeRequired = "GCM mode must be used";
inline constexpr const char* sEncryptedDataCorrupt = "Encrypted data is corrupt";
inline constexpr const char* sInvalidHashCorrupt = "Encrypted data is corrupt - Invalid hash";
inline constexpr const char* sKeyNotSet = "Key is invalid. Set Key or Password first";
inline constexpr const char* sCannotEncryptType = "Data type can't be encrypted: %s";
inline constexpr const char* sInvalidEncDataSize = "Invalid encrypted data size";
inline constexpr const char* sRandomSourceFailed = "The system random source failed";
// ECB handles each block by itself and adds no padding here: with 16-byte blocks, 32 bytes fit and
// 33 do not.
inline constexpr const char* sEcbWholeBlocks = "ECB mode needs data of whole blocks";

// Big-integer messages.
inline constexpr const char* seInvalidInputArgs = "Invalid input arguments";
inline constexpr const char* seNegativeUnderflow = "Value negative underflow";
inline constexpr const char* sePositiveOverflow = "Value positive overflow";
// Modulo 10, 3 has the inverse 7, as 21 mod 10 is 1; 2 has none, because it shares a factor with
// 10.
inline constexpr const char* seValueHasNoInverse = "The BigInteger value has no inverse";
// Both ends count; 36 is ten digits plus 26 letters.
inline constexpr const char* seInvalidBigIntegerRadix = "Radix must be in following range: [2..36]";
inline constexpr const char* seNotPositiveExponents = "Only positive exponent is allowed";
inline constexpr const char* sInternalError = "Internal Error";
inline constexpr const char* sDivisionByZero = "Division by zero";

}  // namespace kw::crypto_msg
