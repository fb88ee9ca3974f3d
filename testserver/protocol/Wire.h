// TTC primitive codec: universal integers, byte runs and raw bytes, read from
// a stream of DATA-packet payloads and written into a growing buffer.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tsrv {

// A peer sent something the server cannot accept; ends that connection only.
struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Bytes = std::vector<uint8_t>;

// Largest byte run accepted from a peer.
constexpr size_t kMaxRun = 64u * 1024 * 1024;

class TtcReader {
public:
    // refill() must put the next payload in its argument or throw.
    explicit TtcReader(std::function<void(Bytes&)> refill) : refill_(std::move(refill)) {}

    void Reset(Bytes payload) { data_ = std::move(payload); pos_ = 0; }
    bool Drained() const { return pos_ >= data_.size(); }

    uint8_t UB1();
    // The next byte, left unread.
    uint8_t Peek();
    // An unsigned integer whose length byte was already read.
    uint32_t UB4After(uint8_t first) { return static_cast<uint32_t>(IntAfter(first, 4, false)); }
    uint16_t UB2() { return static_cast<uint16_t>(Int(2, false)); }
    uint32_t UB4() { return static_cast<uint32_t>(Int(4, false)); }
    uint64_t UB8() { return Int(8, false); }
    int64_t SB4() { return static_cast<int64_t>(Int(4, true)); }
    uint16_t U16BE();
    uint16_t U16LE();
    uint32_t U32BE();
    void Raw(uint8_t* out, size_t n);
    Bytes Raw(size_t n);
    void Skip(size_t n);
    // A length-prefixed run; null (length 0 or 255) gives isNull.
    Bytes Run(bool* isNull = nullptr);
    // The run form after a length byte already read.
    Bytes RunAfter(uint8_t first, bool* isNull);
    // ub4 length, then a run when the length is not zero.
    Bytes RunWithLength();
    std::string Str() { Bytes b = Run(); return std::string(b.begin(), b.end()); }
    std::string StrWithLength() { Bytes b = RunWithLength(); return std::string(b.begin(), b.end()); }
    std::string NullTerminated(size_t limit);

private:
    uint64_t Int(unsigned maxLen, bool allowNegative) { return IntAfter(UB1(), maxLen, allowNegative); }
    uint64_t IntAfter(uint8_t len, unsigned maxLen, bool allowNegative);
    void Need();

    std::function<void(Bytes&)> refill_;
    Bytes data_;
    size_t pos_ = 0;
};

class TtcWriter {
public:
    Bytes buf;

    void UB1(uint8_t v) { buf.push_back(v); }
    void UB2(uint16_t v) { Int(v); }
    void UB4(uint32_t v) { Int(v); }
    void UB8(uint64_t v) { Int(v); }
    void SB4(int32_t v);
    void U16BE(uint16_t v) { buf.push_back(v >> 8); buf.push_back(v & 0xff); }
    void U16LE(uint16_t v) { buf.push_back(v & 0xff); buf.push_back(v >> 8); }
    void U32BE(uint32_t v);
    void Raw(const void* p, size_t n);
    void Raw(const Bytes& b) { Raw(b.data(), b.size()); }
    // Length byte and bytes; 254 and ub4-sized chunks for long values.
    void Run(const void* p, size_t n);
    void Run(const Bytes& b) { Run(b.data(), b.size()); }
    void Run(const std::string& s) { Run(s.data(), s.size()); }
    // ub4 length then the run (nothing more for an empty value).
    void StrWithLength(const std::string& s);
    void Null() { buf.push_back(0); }

private:
    void Int(uint64_t v);
};

std::string Hex(const uint8_t* p, size_t n);
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }
bool FromHex(const std::string& s, Bytes& out);

}  // namespace tsrv
