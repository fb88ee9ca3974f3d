// Lexeme tables: (name, code) lists with an index by name length, shared
// read-only by every lexer once built.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/KwNameValueLists.h"

namespace kw {

// Lexeme classes; positive codes come from the tables.
inline constexpr int32_t lcEnd = 0;
inline constexpr int32_t lcSymbol = -102;
inline constexpr int32_t lcIdent = -103;
inline constexpr int32_t lcNumber = -105;
inline constexpr int32_t lcString = -106;
inline constexpr int32_t lcBlank = -107;
inline constexpr int32_t lcComment = -108;

// Names are upper case and the list is sorted once filled, so byte order and
// the list's name order agree. The length index is built lazily under the
// list's lock and published only when complete; every change drops it.
class TLexemList : public TIntValueStringList {
 public:
  using TBucket = std::vector<int32_t>;  // item indices in list order

  TLexemList() = default;
  ~TLexemList() override;

  // The item indices whose names have exactly `length` characters, or null.
  const TBucket* GetLengthBucket(int32_t length);
  // The largest name length (builds the index when needed).
  int32_t MaxLength();
  void BuildLengthIndex();
  void ClearLengthIndex();

 protected:
  void Changed() override { ClearLengthIndex(); }

 private:
  struct LengthIndex {
    std::vector<std::unique_ptr<TBucket>> buckets;  // entry 0 is always null
  };
  std::atomic<LengthIndex*> index_{nullptr};
  std::mutex lock_;
};

}  // namespace kw
