// Writing the binds of a request: the metadata record of each bind and
// define, and the rows of bind values in their wire images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/KwBytes.h"

namespace kw {

class Encoding;
class TNetBindParam;
class TNetParam;
class TNetServiceContext;
class TNetTtc;

// The encodings of text binds of one character-set form and id on one
// service context, kept from row to row: the text binds of a batch mostly
// share them.
struct TNetTextEncodings {
  const TNetServiceContext* Context = nullptr;
  uint8_t Form = 0;
  uint16_t CharsetId = 0;
  const Encoding* Wire = nullptr;
  const Encoding* Source = nullptr;  // of 8-bit text
  bool Widens = false;               // UTF-8 into big-endian UTF-16
};

// What each bind of a row needs, worked out at the first row an execute
// call writes: the binds keep their types and sizes for the whole call.
struct TNetBindRowPlan {
  const void* Binds = nullptr;  // the bind list the plan was made for
  size_t Count = 0;
  std::vector<uint8_t> Flags;  // per bind: TNetBindWriter's plan bits
};

class TNetBindWriter {
 public:
  using Binds = std::vector<TNetBindParam*>;

  // Writes into w for a statement of the given kind on context's session;
  // ioVector says which binds are inputs (empty: all), scratch keeps its
  // capacity for the values of later calls, encodings the text encodings
  // last looked up, plan what each bind of a row needs (made again for
  // another bind list).
  TNetBindWriter(TNetServiceContext& context, TNetTtc& w, uint16_t statementKind, const TBytes& ioVector,
                 TBytes& scratch, TNetTextEncodings& encodings, TNetBindRowPlan& plan)
      : context_(&context),
        w_(w),
        kind_(statementKind),
        ioVector_(ioVector),
        bindImage_(scratch),
        textEncodings_(encodings),
        plan_(plan) {}

  // The metadata record of a bind (isBind) or define; a bind's DataSize
  // becomes the buffer size sent.
  // A define whose rows are read as its column travels (column given):
  // where converting to the define's type would change the column's image,
  // the column's own type is asked for.
  void WriteMetadata(TNetParam& p, bool isBind, const TNetParam* column = nullptr);
  // The input values of the caller's row (the element of each bind that
  // is no array), LONG values last.
  void WriteRow(const Binds& binds, uint32_t row);

  // The buffer size a bind or define announces, and its wire type, flags
  // and continuation flags.
  uint32_t ParamBufferSize(TNetParam& p, bool isBind, uint8_t& wireType, uint8_t& flag, uint32_t& continuation);

 private:
  // Plan bits of a bind.
  enum : uint8_t {
    kPlanLong = 1,   // sent after the row (IsLongBind)
    kPlanWiden = 2,  // 8-bit text that may be widened in place to UTF-16
    // The kind of a value WriteShortValue may write straight into the
    // request (none: WriteBindValue decides).
    kPlanShortNumber = 4,  // an integer or float as a NUMBER image
    kPlanShortText = 8,    // 8-bit text widened to UTF-16 (kPlanWiden, not long)
    kPlanShortImage = 12,  // a date or time stamp image as it travels
    kPlanShortKinds = 12,
  };
  // The plan kept for the bind list, else one made anew.
  const std::vector<uint8_t>& PlanFor(const Binds& binds) {
    if (plan_.Binds == binds.data() && plan_.Count == binds.size()) [[likely]]
      return plan_.Flags;
    return MakePlan(binds);
  }
  const std::vector<uint8_t>& MakePlan(const Binds& binds);
  void WriteBindValue(TNetParam& p, uint32_t element, uint8_t plan, std::vector<std::pair<TNetParam*, TBytes>>& deferred,
                      std::vector<std::pair<TNetParam*, uint32_t>>& deferredLong);
  // The wire image of a bind value into out (empty: no bytes).
  void EncodeBindValue(TNetParam& p, const uint8_t* v, const uint16_t* length, TBytes& out);
  // A value that is not NULL of a bind whose plan names its kind written
  // straight into the request as a short run; false (nothing written)
  // for any other, which WriteBindValue takes.
  bool WriteShortValue(const TNetParam& p, uint32_t element, uint8_t plan);
  void EncodeText(TNetParam& p, const uint8_t* v, const uint16_t* length, TBytes& out);
  // The NUMBER image of an integer or float bind value into out (room for
  // TOCINumber::kMaxImageSize bytes); returns its length.
  static size_t EncodeNumber(const TNetParam& p, const uint8_t* v, uint8_t* out);
  // A value through its wire image in the scratch buffer; a long text is
  // deferred to the end of the row.
  void WriteEncodedValue(TNetParam& p, const uint8_t* v, const uint16_t* length, bool null, bool isLong,
                         std::vector<std::pair<TNetParam*, TBytes>>& deferred);
  // The encodings of a text bind's form and character set (looked up again
  // only when they change).
  const TNetTextEncodings& TextEncodingsOf(const TNetParam& p);
  // The bytes of 8-bit text in the caller's buffer.
  static size_t EightBitTextCount(const TNetParam& p, const uint8_t* v, const uint16_t* length);
  // Writes 8-bit ASCII text widened to UTF-16 as a short run straight into
  // the request; false (nothing written) for any other text.
  bool WriteWidenedInPlace(const TNetParam& p, const uint8_t* v, const uint16_t* length);
  // An integer or float bind value's NUMBER image, and a date or time stamp
  // image of n bytes, written as a short run straight into the request;
  // false (nothing written) when the run has no room.
  bool WriteNumberInPlace(const TNetParam& p, const uint8_t* v);
  bool WriteImageInPlace(const uint8_t* v, uint32_t n);
  // Whether n is the length of a date or time stamp image as it travels
  // (7 bytes, or 11 with the nanoseconds) within the bind's buffer.
  static bool IsImageLength(const TNetParam& p, uint32_t n);
  bool IsLongBind(const TNetParam& p) const;
  bool ExceedsLimit(const TNetParam& p, uint32_t limit) const;
  void WriteLongBind(TNetParam& p, uint32_t row, uint32_t element);

  TNetServiceContext* context_;
  TNetTtc& w_;
  uint16_t kind_;
  const TBytes& ioVector_;
  TBytes& bindImage_;
  TNetTextEncodings& textEncodings_;
  TNetBindRowPlan& plan_;
  uint32_t bindRow_ = 0;
};

}  // namespace kw
