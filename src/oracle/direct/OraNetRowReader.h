// Reading the rows of a reply: the column values of each row, and the
// output binds, stored into the caller's define and bind buffers with the
// conversions they need.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/direct/OraNetNumberImage.h"
#include "oracle/direct/OraNetPicklers.h"
#include "oracle/direct/OraNetRowBuffer.h"
#include "oracle/direct/OraNetValueStore.h"

namespace kw {

class TNetBindParam;
class TNetColumnParam;
class TNetDefineParam;
class TNetParam;
class TNetServiceContext;
class TNetStatement;
class TNetTtc;

// How one define's values are read and stored, worked out once per fetch
// call instead of once per value.
struct TNetDefinePlan {
  enum TKind : uint8_t {
    pkGeneral,           // StoreValue decides
    pkIntFromNumber,     // an integer of Width bytes from a NUMBER image
    pkDoubleFromNumber,  // an 8-byte double from a NUMBER image
    pkNumberImage,       // a NUMBER image behind its length byte, as it travels
    pkBytes,             // the bytes as they travel (RAW, DATE)
    pkText,              // text in the caller's 8-bit encoding as it travels
    pkObject,            // an object into the define's instance handles
  };
  TKind Kind = pkGeneral;
  uint16_t Type = 0;         // the type StoreValue is given
  uint8_t Form = 0;          // the character-set form on the wire
  bool PlainRun = false;     // the value is one byte run
  bool LongValue = false;    // LONG or LONG RAW on the wire
  bool Signed = false;
  bool Terminated = false;
  uint8_t Width = 0;
  // A planned kind whose value is one run: read in place when the extra
  // capability leaves no indicator behind it.
  bool InPlace = false;
  bool Number = false;  // a kind read from a NUMBER image
  // A packed define's store: values go there, their addresses into the
  // caller's places.
  TNetValueStore* Store = nullptr;
};

// The row reader of one statement. It reaches its statement only through
// the statement's public interface (context, session, call mode, columns,
// row buffer); the statement tells it where a call's rows begin.
class TNetRowReader {
 public:
  using Defines = std::vector<std::unique_ptr<TNetDefineParam>>;
  using Binds = std::vector<TNetBindParam*>;

  explicit TNetRowReader(TNetStatement& statement) : st_(statement) {}

  // A new call: rows go to the caller's row `first` on, `requested` of
  // them (0: none, the rows wait in the row buffer); no truncation yet.
  // newResult: an execute, whose rows repeat none of the rows before.
  void StartCall(uint32_t requested, int32_t first, bool newResult);
  // The reply was read whole: values the next rows may repeat are kept.
  void EndReply() {
    KeepLatest();
    inPlaceFor_ = nullptr;
  }
  // The defines, the call mode or the columns may have changed: the plans
  // are checked against them before the next value is read. Every change
  // of a define (made, attributes, callback), of the columns read or of the
  // call mode calls this; the plans otherwise stand from call to call.
  void Replan() {
    plansChecked_ = false;
    inPlaceFor_ = nullptr;
  }
  uint32_t Requested() const { return requested_; }
  // No more rows of this call go to the caller's buffers: the rest of the
  // reply waits in the row buffer.
  void HoldRows() { requested_ = uint32_t(std::max(delivered_, 0)); }
  int32_t Delivered() const { return delivered_; }

  // One row of a reply; an error storing it into the caller's buffers goes
  // to storeError (the reply goes on, later rows wait in the row buffer).
  // While its values go in place, up to `more` rows whose messages follow
  // it in the packet are read too: the count of those is returned.
  uint32_t ReadRow(const Defines& defines, const TBytes& bitVector, std::exception_ptr& storeError,
                   uint32_t more = 0);
  // Rows the row buffer holds, stored into the caller's buffers.
  void DeliverBufferedRows(const Defines& defines);
  // The output values of one iteration; ioVector says which binds are
  // outputs, bindRows how many rows the caller's buffers hold.
  void ReadOutBinds(const Binds& binds, const TBytes& ioVector, bool returning, int32_t bindRows);
  // Whether a value was cut to its buffer since the last call of this
  // (the call then succeeds with information).
  bool TakeTruncation();

 private:
  TNetTtc& Ttc();
  TNetServiceContext& Context() const;
  uint16_t TypeForDefine(size_t i, const TNetParam& p) const;
  uint8_t WireFormForDefine(size_t i, const TNetParam& p) const;
  const TNetColumnParam* ColumnOf(size_t i) const;
  // What one define's plan is made of: the plan stands while these do.
  struct TPlanSource {
    const TNetParam* Param = nullptr;
    uint32_t ValueSize = 0;
    uint16_t Type = 0;
    uint16_t CharsetId = 0;
    uint16_t ColumnType = 0;
    uint8_t Form = 0;
    uint8_t ColumnForm = 0;
    uint8_t Flags = 0;
    uint8_t Unused[3] = {};  // no padding: sources compare as bytes
    bool operator==(const TPlanSource& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
  };
  static_assert(sizeof(TPlanSource) == 24);
  // column: the column a value is read as (ColumnOf), or null.
  static TPlanSource SourceOf(const TNetDefineParam* d, const TNetColumnParam* column);
  // The plans for defines, made again only when what they were made of
  // changed since.
  void EnsurePlans(const Defines& defines);
  void CheckPlans(const Defines& defines);
  void PlanDefines(const Defines& defines);
  void ReadRowValues(TNetRow& row, const Defines& defines, const TBytes& bitVector);
  // The first buffered row kept as its runs (TNetRowBuffer::RawRow) when
  // every value is one run whole in the packet; false: nothing was read.
  bool ReadRawRow(const Defines& defines);
  // The raw row's values into its entries (a row that may repeat them follows).
  void ExpandRawRow();
  // The raw row into the caller's row 0 in place; false when its plans do
  // not allow it (nothing stored then).
  bool DeliverRawRow(const Defines& defines);
  // Where the value a later row may repeat lies: in the row buffer's
  // scratch row, or in a caller's slot filled in this call.
  struct TLatest {
    static constexpr int32_t kInScratch = -1;
    // Kept in a slot by a call whose reply broke off: no longer to be had.
    static constexpr int32_t kLost = -2;
    int32_t Row = kInScratch;  // the caller's row holding it
    int16_t Indicator = 0;
    uint16_t Length = 0;
    bool Number = false;
    // A number is kept as it travelled too, for the rows a later call reads.
    uint8_t ImageSize = 0;
    // Room for a whole image moved in fixed words (bytes past ImageSize
    // are not part of it).
    static constexpr size_t kImageRoom = 24;
    static_assert(kImageRoom >= netnumber::kMaxNumberImage);
    uint8_t Image[kImageRoom];
    // ReadInPlace: the run of the value stored last, noted when it ends.
    const uint8_t* Run = nullptr;
  };
  // Where ReadInPlace stopped in a row: the first column not stored, and
  // its run when read (see ReadInPlace).
  struct TInPlaceStop {
    size_t Column = 0;
    const uint8_t* Value = nullptr;
    size_t Size = 0;
    bool Taken = false;
    std::exception_ptr Error;
  };
  // A row going straight into the caller's row delivered_; stop: the row
  // was begun in place (ReadRow) and goes on from there.
  void ReadDirectRow(TNetRow& row, const Defines& defines, const TBytes& bitVector, std::exception_ptr& storeError,
                     TInPlaceStop* stop = nullptr);
  // The values of rows without a bit vector read in place from row k's
  // first column on while their plans and runs allow, and then of up to
  // `after` rows whose messages follow in the packet: whole gets the count
  // of rows stored whole, and the first column not stored of the row after
  // them is returned (the column count when none stopped). Its run is read
  // (v, n) when its value could not be stored there (taken), or failed
  // (error).
  size_t ReadInPlace(TNetTtc& s, const Defines& defines, uint32_t k, uint32_t after, uint32_t& whole,
                     const uint8_t*& v, size_t& n, bool& taken, std::exception_ptr& error);
  // A value read in place into the caller's slot k; false when the planned
  // kind cannot take it (the general path then stores it). The caller
  // notes a slot in use (anyInSlot_).
  // end: where the bytes that may be read from v on end (v + n at least).
  bool StoreDirect(const TNetDefinePlan& plan, TNetParam& p, const uint8_t* v, size_t n, const uint8_t* end,
                   uint32_t k, TLatest& last);
  // StoreDirect without noting the latest value; length gets the slot's length.
  bool StoreInSlot(const TNetDefinePlan& plan, TNetParam& p, const uint8_t* v, size_t n, uint32_t k,
                   uint32_t& length);
  // Notes v (n bytes, stored in slot k with length) as its column's latest.
  static void NoteLatest(const TNetDefinePlan& plan, const uint8_t* v, size_t n, const uint8_t* end, uint32_t k,
                         uint32_t length, TLatest& last);
  // A value the row repeats from the row before into the caller's slot k.
  void StoreRepeated(const TNetDefinePlan& plan, TNetParam& p, TNetRowEntry& e, TLatest& last, uint32_t k);
  // The latest values held in the caller's slots, into the scratch row.
  void KeepLatest();
  void CheckKept(const TLatest& last) const;
  void ReadColumnValue(TNetRowEntry& e, const TNetParam& p, const TNetColumnParam* column);
  void SkipCursorDescribe();
  void StorePlanned(const TNetDefinePlan& plan, TNetParam& p, TNetRowEntry& e, uint32_t k);
  void StoreEntry(TNetParam& p, uint16_t type, TNetRowEntry& e, uint32_t k, TNetValueStore* store = nullptr);
  uint32_t StoreValue(TNetParam& p, uint16_t type, TNetRowEntry& e, uint8_t* dest, uint32_t row);
  // StoreEntry of a pkObject plan's value, without the general dispatch.
  void StoreObject(TNetParam& p, const TNetRowEntry& e, uint32_t k);
  // An object image into the instance at dest (row's), the instance a few
  // rows on prefetched; texts: the call's kept image encodings, if any.
  uint32_t StoreObjectImage(TNetParam& p, const TNetRowEntry& e, uint8_t* dest, uint32_t row,
                            TNetImageTextsCache* texts);
  // A column value as ReadColumnValue reads it into e, through the
  // object's in-place read for a pkObject plan.
  void ReadPlannedValue(TNetTtc& s, TNetRowEntry& e, const TNetDefinePlan& plan, const TNetParam& p, size_t i);
  uint32_t ConvertValue(TNetParam& p, uint16_t wireType, const TBytes& value, uint8_t* dest);
  uint32_t ConvertText(TNetParam& p, uint16_t wireType, const TBytes& value, uint8_t* dest);
  uint32_t StoreRowidText(TNetParam& p, const std::string& text, uint8_t* dest);
  uint32_t StoreLocator(TNetParam& p, TNetRowEntry& e, uint8_t* dest);
  void DeliverPieces(TNetParam& p, const TBytes& value, int16_t indicator, uint32_t row, bool isBind);
  void NoteTruncation(size_t fullLength);

  TNetStatement& st_;
  std::vector<TNetDefinePlan> plans_;
  std::vector<TPlanSource> planSources_;
  // The call mode and character sets the plans were made for.
  uint8_t planMode_ = 0;
  uint16_t planClientCharset_ = 0;
  uint16_t planCallerCharset_ = 0;
  uint16_t planProtocol_ = 0;
  bool planPacked_ = false;  // a plan stores into a packed define's store  // with the client's, what the caller's character set follows from
  // The plans were checked in this call, for the list plannedFor_.
  bool plansChecked_ = false;
  const Defines* plannedFor_ = nullptr;
  std::vector<TLatest> latest_;
  bool anyInSlot_ = false;  // some latest_ lies in a caller's slot
  // In this reply, rows without a bit vector for these defines begin in
  // place at once (ReadRow): ReadDirectRow found the plans checked, the
  // lists sized and the extra capability, and the stream inPlaceTtc_.
  const Defines* inPlaceFor_ = nullptr;
  TNetTtc* inPlaceTtc_ = nullptr;
  uint32_t requested_ = 0;
  int32_t delivered_ = 0;
  // Character-set form of the value being stored, as it travels.
  uint8_t wireForm_ = 0;
  // A value cut to its buffer: while storing one (and its full length), and
  // in the current call.
  bool truncated_ = false;
  size_t truncatedFrom_ = 0;
  bool anyTruncated_ = false;
  // The column of the buffered values being stored (its precisions shape
  // the text the client writes of them).
  const TNetColumnParam* textColumn_ = nullptr;
  // The encodings of the object images of this call.
  TNetImageTextsCache imageTexts_;
  static constexpr uint16_t kNullFetched = 1405;
  static constexpr uint16_t kTruncated = 1406;
  // Rows ahead whose object instances are prefetched.
  static constexpr uint32_t kInstancesAhead = 4;
};

}  // namespace kw
