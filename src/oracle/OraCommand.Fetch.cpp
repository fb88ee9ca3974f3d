// Defining the columns of a query and fetching its rows: array fetches,
// scrolling orientations, piecewise fetches of LONG values and the end of
// a fetch.
#include <climits>

#include "oracle/OraCommand.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraMessages.h"
#include "oracle/client/OraOCITypes.h"

namespace kw {

namespace {

// Passed as the value size by the piecewise and dynamic defines, which supply no buffer of their
// own, so the define puts no smaller limit on a value's length.
constexpr sb4 kMaxPieceSize = INT32_MAX;
// Fetch also assigns this code itself when the cursor's row total has not moved, so both cases end
// through FinishFetch.
constexpr sword kOCI7NoMoreRows = 4;
// Not an error for FetchPiece: the status goes back to the caller, which still has a piece to
// collect.
constexpr sword kOCI7PieceWaiting = -3130;

// Holds the connection's lock for one scope, so a client call that throws still releases it. The
// connection is borrowed and must outlive the guard.
class TFetchLock {
 public:
  explicit TFetchLock(TOCIConnection* c) : c_(c) { c_->Lock(); }
  ~TFetchLock() { c_->Unlock(); }

 private:
  TOCIConnection* c_;
};

// Either the main type or the subtype can make a column wide. DefineField asks this before
// IsAnsiColumn, so a column matching both is sized in two-byte units.
bool IsWideColumn(const TOraColumnDefine& c) {
  return c.DataType == dtWideString || c.DataType == dtWideStringRef || c.SubDataType == dtWideString ||
         c.SubDataType == dtFixedWideChar || c.SubDataType == dtOraFixedWideNChar ||
         c.SubDataType == dtOraWideNVarChar;
}

// The two national subtypes listed here are sized at one byte per unit of Length; their national
// character set form is set separately in DefineField.
bool IsAnsiColumn(const TOraColumnDefine& c) {
  return c.DataType == dtAnsiString || c.DataType == dtAnsiStringRef || c.SubDataType == dtAnsiString ||
         c.SubDataType == dtFixedAnsiChar || c.SubDataType == dtOraFixedNChar || c.SubDataType == dtOraNVarChar;
}

// Columns of these types are defined without a value buffer and then completed through
// OCIDefineObject.
bool IsObjectKind(TDataTypeCode t) {
  return t == dtObject || t == dtReference || t == dtArray || t == dtTable || t == dtXML || t == dtOraAnyDataObj;
}

}  // namespace

// The server must be at least 11000. Direct mode or a client from 12000 on then suffices, and a
// client below 11000 rules prefetch out. In between, only a national LOB not read as UTF-16 is
// refused: client 11200 with national true and utf16Clob false gives false.
bool TOCICommand::LobPrefetchUsable(bool national, bool utf16Clob) const {
  if (ServerVersionNumber() < 11000) return false;
  const uint16_t client = ClientVersionNumber();
  if (IsDirect() || client >= 12000) return true;
  if (client < 11000) return false;
  return !(national && !utf16Clob);
}

// Works out the byte size of one value, then binds the caller's buffers through the OCI 7 or OCI 8
// interface. The strides are the byte distances between rows, and zero strides describe a single
// row. The buffers must stay in place until the fetches are over, because the client writes into
// them then.
void TOCICommand::DefineField(TOraColumnDefine& column, void* buffer, sb2* indicator, ub2* length,
                              ub4 valueStride, ub4 indicatorStride, ub4 lengthStride) {
  const ub2 type = GetOCIType(column.DataType, column.SubDataType, true);
  const int32_t l = column.Length;
  sb4 size;
  if (IsWideColumn(column)) {
    // Two bytes per character plus a two-byte terminator, which fixed-width columns omit unless
    // their length is 0. Length 10 gives 22 bytes for a varying column and 20 for a fixed one;
    // length 0 gives 2 for both.
    size = 2 * l + ((column.SubDataType == dtFixedWideChar || column.SubDataType == dtOraFixedWideNChar) && l != 0
                        ? 0
                        : 2);
  } else if (IsAnsiColumn(column)) {
    // The same rule with single bytes: length 10 gives 11, or 10 when fixed, and length 0 gives 1.
    size = (column.SubDataType == dtFixedAnsiChar || column.SubDataType == dtOraFixedNChar) && l != 0 ? l : l + 1;
  } else if (column.DataType == dtInt64 || column.DataType == dtUInt64 || column.DataType == dtScaledBCD ||
             column.DataType == dtDecimalBCD || column.DataType == dtOraNumberObj) {
    // These types are fetched in a fixed 22 bytes, whatever Length or Size the column carries.
    size = 22;
  } else if (column.DataType == dtVarBytesRef) {
    size = l;
  } else {
    size = column.Size;
  }
  if (CallStyle == kCallStyleOCI73) {
    TOCI7API* api = OCI7();
    if (!api) RaiseError(SNeedOCI73);
    auto* bytes = static_cast<ub1*>(buffer);
    // Here each value carries its own two-byte length in front of the data, so the caller's length
    // pointer and stride are replaced. With a valueStride of 102, row 0 has its length at byte 0
    // and data at 2, and row 1 has them at 102 and 104.
    if (column.DataType == dtVarBytes || column.DataType == dtVarBytesRef) {
      length = reinterpret_cast<ub2*>(bytes);
      bytes += sizeof(ub2);
      lengthStride = valueStride;
    }
    sword status;
    // Only odefinps accepts strides, so it serves array fetches; its opcode 1 asks for an
    // ordinary, not piecewise, define. A define with no value or indicator stride goes through
    // odefin.
    if (valueStride > 0 || indicatorStride > 0)
      status = api->Call<oci7::odefinps>(Cursor->GetCda(), ub1{1},
                                         static_cast<sword>(column.Position), bytes, size, static_cast<sword>(type),
                                         sword{0}, indicator, static_cast<OraText*>(nullptr), sb4{0}, sword{0},
                                         length, static_cast<ub2*>(nullptr), static_cast<sb4>(valueStride),
                                         static_cast<sb4>(indicatorStride), static_cast<sb4>(lengthStride), sb4{0});
    else
      status = api->Call<oci7::odefin>(Cursor->GetCda(), static_cast<sword>(column.Position), bytes,
                                       static_cast<sword>(size), static_cast<sword>(type), sword{-1}, indicator,
                                       static_cast<OraText*>(nullptr), sword{-1}, sword{-1}, length,
                                       static_cast<ub2*>(nullptr));
    Check(status);
    // OCI 7 defines belong to the cursor and yield no handle, so column.DefineHandle is left as it
    // was.
    return;
  }
  if (CallStyle != kCallStyleOCI80) RaiseError(SOCINotInitialized);
  TOCI8API* api = OCI8();
  const bool object = IsObjectKind(column.DataType);
  const bool noIndicator = column.DataType == dtXML || column.DataType == dtOraAnyDataObj;
  void* define = nullptr;
  // OCI allocates the define handle here and ties it to the statement. Every later step sets
  // attributes on that handle, so this call has to come first.
  Check(api->Call<oci8::OCIDefineByPos>(Cursor->GetOCIStmt(), &define, ErrorHandle(),
                                        column.Position, object ? nullptr : buffer, size, type,
                                        noIndicator ? nullptr : indicator, length, static_cast<ub2*>(nullptr),
                                        OCI_DEFAULT));
  ub2 charsetId = 0;
  const uint16_t sub = column.SubDataType;
  const bool wideSub = sub == dtWideString || sub == dtFixedWideChar || sub == dtOraFixedWideNChar ||
                       sub == dtOraWideNVarChar;
  const bool ansiSub = sub == dtAnsiString || sub == dtFixedAnsiChar || sub == dtOraFixedNChar || sub == dtOraNVarChar;
  // A LOB or memo column gets a character set only when its subtype says it holds text; plain
  // binary data keeps charsetId 0 and is not converted on that account.
  if (column.DataType == dtWideString || column.DataType == dtWideStringRef ||
      ((column.DataType == dtBlob || column.DataType == dtWideMemo) && wideSub)) {
    charsetId = kUTF16CharsetId;
  } else if (column.DataType == dtAnsiString || column.DataType == dtAnsiStringRef ||
             ((column.DataType == dtBlob || column.DataType == dtMemo) && ansiSub)) {
    charsetId = OCIConnection->CharsetId;
    // The computed id is a fallback for a Unicode environment only. Otherwise the id stays 0 and
    // the client's default character set applies.
    if (charsetId == 0 && OCIConnection->UnicodeEnvironment) charsetId = OCIConnection->ComputedCharsetId;
  }
  // A range test, so it relies on the national types being contiguous in the type codes. The form
  // is set ahead of the character set id below, the order OCI expects.
  if (sub >= dtOraFixedNChar && sub <= dtOraNClobObj) {
    ub1 form = SQLCS_NCHAR;
    Check(api->Call<oci8::OCIAttrSet>(define, OCI_HTYPE_DEFINE, &form, ub4{0},
                                      OCI_ATTR_CHARSET_FORM, ErrorHandle()));
  }
  if (charsetId > 0)
    Check(api->Call<oci8::OCIAttrSet>(define, OCI_HTYPE_DEFINE, &charsetId, ub4{0},
                                      OCI_ATTR_CHARSET_ID, ErrorHandle()));
  if (object) {
    // The buffer holds the instance pointers the fetch fills; the define
    // keeps this address until the fetch, so it must be the buffer's own.
    Check(api->Call<oci8::OCIDefineObject>(define, ErrorHandle(),
                                           column.ObjectTypeDescriptor, static_cast<void**>(buffer), static_cast<ub4*>(nullptr),
                                           static_cast<void**>(nullptr), static_cast<ub4*>(nullptr)));
  }
  // Another test that depends on the order of the type codes. It limits prefetch to the LOB
  // locator types, and the wide CLOB type is what counts as UTF-16 for LobPrefetchUsable.
  if (column.DataType >= dtOraBlobObj && column.DataType <= dtOraWideClobObj &&
      LobPrefetchUsable(column.National, column.DataType == dtOraWideClobObj)) {
    ub4 on = 1;
    Check(api->Call<oci8::OCIAttrSet>(define, OCI_HTYPE_DEFINE, &on, ub4{0},
                                      OCI_ATTR_LOBPREFETCH_LENGTH, ErrorHandle()));
    ub4 prefetch = static_cast<ub4>(LobPrefetchSize);
    Check(api->Call<oci8::OCIAttrSet>(define, OCI_HTYPE_DEFINE, &prefetch, ub4{0},
                                      OCI_ATTR_LOBPREFETCH_SIZE, ErrorHandle()));
  }
  // The strides let one define fill an array of row records: with a valueStride of 40, row 3,
  // counted from 0, is written 120 bytes past the buffer's start.
  if (valueStride > 0 || indicatorStride > 0)
    Check(api->Call<oci8::OCIDefineArrayOfStruct>(define, ErrorHandle(), valueStride,
                                                  indicatorStride, lengthStride, ub4{0}));
  if (column.Packed) {
    ub4 on = 1;
    Check(api->Call<oci8::OCIAttrSet>(define, OCI_HTYPE_DEFINE, &on, ub4{0}, kAttrPackedValues, ErrorHandle()));
    if (column.Owner)
      Check(api->Call<oci8::OCIAttrSet>(define, OCI_HTYPE_DEFINE, const_cast<TPackedValueOwner*>(column.Owner), ub4{0},
                                        kAttrPackedOwner, ErrorHandle()));
  }
  // Stored last, so a define that fails in one of the checks above does not replace the column's
  // previous handle.
  column.DefineHandle = define;
}

// Opcode 0 makes this a piecewise define, and the context pointer takes the place of a value
// buffer. OCI hands it back when a piece is due, so it must remain valid through the fetches. All
// strides are zero because pieces are read one row at a time.
void TOCICommand::DefinePiecewiseOCI7(TOraColumnDefine& column, void* context, sb2* indicator) {
  CheckStyle(kCallStyleOCI73);
  const ub2 type = GetOCIType(column.DataType, column.SubDataType, true);
  Check(OCI7()->Call<oci7::odefinps>(Cursor->GetCda(), ub1{0}, static_cast<sword>(column.Position),
                                     static_cast<ub1*>(context), kMaxPieceSize, static_cast<sword>(type), sword{0},
                                     indicator, static_cast<OraText*>(nullptr), sb4{0}, sword{0},
                                     static_cast<ub2*>(nullptr), static_cast<ub2*>(nullptr), sb4{0}, sb4{0}, sb4{0},
                                     sb4{0}));
}

// Defines a column with no buffer, indicator or length: during the fetch OCI calls the callback,
// with this context, to ask where each piece goes. Both must therefore stay valid until fetching
// ends.
void TOCICommand::DefineDynamic(TOraColumnDefine& column, void* context, OCICallbackDefine callback, ub2 charsetId) {
  CheckStyle(kCallStyleOCI80);
  TOCI8API* api = OCI8();
  const ub2 type = GetOCIType(column.DataType, column.SubDataType, true);
  void* define = nullptr;
  Check(api->Call<oci8::OCIDefineByPos>(Cursor->GetOCIStmt(), &define, ErrorHandle(),
                                        column.Position, static_cast<void*>(nullptr), kMaxPieceSize, type,
                                        static_cast<void*>(nullptr), static_cast<ub2*>(nullptr),
                                        static_cast<ub2*>(nullptr), OCI_DYNAMIC_FETCH));
  // Registering the callback needs the handle made above, and has to happen before the first fetch
  // because the define was made in dynamic mode.
  Check(api->Call<oci8::OCIDefineDynamic>(define, ErrorHandle(), context, callback));
  if (charsetId > 0)
    Check(api->Call<oci8::OCIAttrSet>(define, OCI_HTYPE_DEFINE, &charsetId, ub4{0},
                                      OCI_ATTR_CHARSET_ID, ErrorHandle()));
  column.DefineHandle = define;
}

// Returns the number of rows this call added, found by comparing the cursor's running total with
// RowsFetched. Under OCI 8 a statement not yet executed is executed first, so the first call may
// both run the query and bring back rows.
uint32_t TOCICommand::Fetch(uint32_t rows, ub2 orientation, sb4 offset) {
  const TCursorState start = GetCursorState();
  CheckCursorOpen();
  bool fetchAll = start == csFetchingAll;
  uint32_t result = 0;
  auto rowCount = [&]() {
    ub4 count = 0;
    Check(OCI8()->Call<oci8::OCIAttrGet>(Cursor->GetOCIStmt(), OCI_HTYPE_STMT, &count,
                                         static_cast<ub4*>(nullptr), OCI_ATTR_ROW_COUNT, ErrorHandle()));
    return count;
  };
  if (CallStyle == kCallStyleOCI73) {
    auto* cda = static_cast<TOCI7Cda*>(Cursor->GetCda());
    sword status;
    {
      // The lock covers just the client call. Its scope closes before FinishFetch, which takes the
      // same lock itself under OCI 7.
      TFetchLock lock(OCIConnection);
      status = OCI7()->Call<oci7::ofen>(cda, static_cast<sword>(rows));
    }
    // RowsProcessed is a running total for the cursor, so the batch is the difference: 100 before
    // and 130 after gives 30. The comparison also keeps the subtraction from going below zero.
    if (cda->RowsProcessed <= RowsFetched) {
      result = 0;
      status = kOCI7NoMoreRows;
    } else {
      result = cda->RowsProcessed - RowsFetched;
    }
    // Updated before the status is checked, so the total stays in step with the cursor even if
    // Check raises.
    RowsFetched = cda->RowsProcessed;
    if (status == kOCI7NoMoreRows)
      FinishFetch();
    else if (status != OCI_SUCCESS)
      Check(status);
  } else if (CallStyle == kCallStyleOCI80) {
    // A state beyond csExecuteFetchAll means the statement has already been executed and only
    // needs fetching.
    if (start > csExecuteFetchAll) {
      sword status;
      {
        TFetchLock lock(OCIConnection);
        if (Timeout > 0) OCIConnection->StartTimeout(Timeout);
        try {
          // The offset matters only to OCIStmtFetch2; a plain forward fetch ignores it.
          if (orientation == OCI_FETCH_NEXT)
            status = OCI8()->Call<oci8::OCIStmtFetch>(Cursor->GetOCIStmt(), ErrorHandle(),
                                                      static_cast<ub4>(rows), OCI_FETCH_NEXT, OCI_DEFAULT);
          else
            status = OCI8()->Call<oci8::OCIStmtFetch2>(Cursor->GetOCIStmt(), ErrorHandle(),
                                                       static_cast<ub4>(rows), orientation, offset, OCI_DEFAULT);
        } catch (...) {
          // The timer must be stopped on this path too, or it would keep running after the failed
          // call.
          if (Timeout > 0) OCIConnection->StopTimeout();
          throw;
        }
        if (Timeout > 0) OCIConnection->StopTimeout();
      }
      // Read for OCI_NO_DATA as well, since the last batch is often partial: asking for 50 rows
      // with 100 already fetched and a total of 120 yields 20.
      const ub4 count = rowCount();
      result = count > RowsFetched ? count - RowsFetched : 0;
      RowsFetched = count;
      if (status == OCI_NO_DATA) {
        // A scrollable cursor stays open for fetching after running off the end, because the
        // caller can still move back.
        if (!Cursor->Scrollable) FinishFetch();
      } else if (status != OCI_SUCCESS) {
        try {
          Check(status);
        } catch (...) {
          // A failure during the cleanup is swallowed so that the caller receives the original
          // fetch error.
          try {
            ReleaseResources();
          } catch (...) {
          }
          throw;
        }
      }
    } else if (IsDirect()) {
      // Direct mode's execute leaves a query's rows for the fetch calls:
      // the statement is executed, then fetched from.
      InternalExecute(OCI_DEFAULT, 0);
      // The state must move on before the recursive call, which then takes the fetch branch
      // instead of executing the statement again.
      SetCursorState(start == csExecuteFetchAll ? csFetchingAll : csFetching);
      result = Fetch(rows, orientation, offset);
      fetchAll = start == csExecuteFetchAll;
    } else {
      // Outside direct mode the execute call itself brings back the first batch, saving a separate
      // fetch.
      const sword status = InternalExecute(OCI_DEFAULT, rows);
      const ub4 count = rowCount();
      if (status == OCI_SUCCESS) {
        // Plain success means the whole array was filled. A shorter result comes back as
        // OCI_NO_DATA and is counted from the row total: 50 asked for and 20 found gives 20.
        result = rows;
      } else {
        result = count > RowsFetched ? count - RowsFetched : 0;
        if (status == OCI_NO_DATA && !Cursor->Scrollable) FinishFetch();
      }
      RowsFetched = count;
      fetchAll = start == csExecuteFetchAll;
    }
  } else {
    RaiseError(SOCINotInitialized);
  }
  // Only moves the state forward, so the csFetched set by FinishFetch is not undone.
  if (GetCursorState() < csFetching) SetCursorState(fetchAll ? csFetchingAll : csFetching);
  return result;
}

// Fetches a single row whose long values may arrive in pieces. The raw status is returned so the
// caller can tell a finished row from one with a piece pending. It neither executes the statement
// nor updates RowsFetched.
sword TOCICommand::FetchPiece(ub2 orientation, sb4 offset) {
  CheckCursorOpen();
  sword status;
  if (CallStyle == kCallStyleOCI73) {
    {
      TFetchLock lock(OCIConnection);
      status = OCI7()->Call<oci7::ofen>(Cursor->GetCda(), sword{1});
    }
    if (status == kOCI7NoMoreRows)
      FinishFetch();
    else if (status != kOCI7PieceWaiting && status != OCI_SUCCESS)
      Check(status);
  } else {
    {
      TFetchLock lock(OCIConnection);
      if (Timeout > 0) OCIConnection->StartTimeout(Timeout);
      try {
        if (orientation == OCI_FETCH_NEXT)
          status = OCI8()->Call<oci8::OCIStmtFetch>(Cursor->GetOCIStmt(), ErrorHandle(), ub4{1},
                                                    OCI_FETCH_NEXT, OCI_DEFAULT);
        else
          status = OCI8()->Call<oci8::OCIStmtFetch2>(Cursor->GetOCIStmt(), ErrorHandle(),
                                                     ub4{1}, orientation, offset, OCI_DEFAULT);
      } catch (...) {
        if (Timeout > 0) OCIConnection->StopTimeout();
        throw;
      }
      if (Timeout > 0) OCIConnection->StopTimeout();
    }
    if (status == OCI_NO_DATA) {
      // OCI_NEED_DATA passes through the test below unraised: the row is still under way and the
      // caller must deal with the next piece.
      if (!Cursor->Scrollable) FinishFetch();
    } else if (status != OCI_NEED_DATA && status != OCI_SUCCESS) {
      Check(status);
    }
  }
  if (GetCursorState() < csFetching) SetCursorState(csFetching);
  return status;
}

// Marks the result set as used up. OCI 7 also needs the cursor cancelled to release what the query
// holds; under OCI 8 just the state changes.
void TOCICommand::FinishFetch() {
  CheckCursorOpen();
  if (CallStyle == kCallStyleOCI73) {
    try {
      TFetchLock lock(OCIConnection);
      Check(OCI7()->Call<oci7::ocan>(Cursor->GetCda()));
    } catch (...) {
      // The state becomes csFetched even when the cancel fails, so the command does not appear to
      // be still fetching while the error travels up.
      SetCursorState(csFetched);
      throw;
    }
  }
  SetCursorState(csFetched);
}

}  // namespace kw
