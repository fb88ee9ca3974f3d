// The Oracle record set: the framework's record set over a TOCICommand.
// It prepares and executes the command, finds the cursor rows come from (a
// query's own statement, or a REF CURSOR or implicit result of a PL/SQL
// block), describes the columns into TOCIFieldDesc descriptors, keeps the
// values in records the Oracle way (16-bit indicators, 7-byte DATEs, value
// objects) and fetches blocks of rows, or single rows over a scrollable
// cursor, into the in-memory store.
#pragma once

#include <array>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/KwRecordSet.h"
#include "memdata/MemData.BlobData.h"
#include "oracle/OraCommand.h"
#include "oracle/OraFieldDesc.h"
#include "oracle/objects/OraObjectSpares.h"

namespace kw {

class TOraObject;
class TAttribute;
class TOraNumber;
class TOraRef;
class TOCIConnection;

class TOCIRecordSet : public TKwRecordSet {
 public:
  TOCIRecordSet();
  ~TOCIRecordSet() override;

  TRecordSetClass GetRecordSetClass() const override { return OCIRecordSetClass(); }
  std::unique_ptr<TFieldDesc> NewFieldDesc() const override;

  // ---- framework operations
  std::unique_ptr<TKwCommand> CreateCommand() override;
  void SetCommand(TKwCommand* value) override;
  bool IsCursorCommand() override;
  bool IsCursorCommand2() override;
  void AllocFetchBuffer() override;
  void FreeFetchBuffer() override;
  void AfterBlockFetched(PBlockHeader block, bool fetchBack) override;
  // The fetch dispatch: one row at a time in single-row mode, else a block.
  bool FetchBlock(bool fetchBack) override;
  void InitFetchBlock(PBlockHeader block) override;
  void FreeData() override;
  void FreeItemsComplexFields() override;
  bool ItemsPastRowsHoldValues() const override { return blockHoldsObjects_; }
  bool CanReuseFetchBlock() override { return IsScrollableCursor(); }
  void DoBeforeFetch(bool& cancel) override;
  void DoAfterFetch() override;
  bool NeedDescribeFields() override;
  bool UnprepareAfterFetchAll() override { return CloseAfterLastRow; }
  void InternalUnprepareAll() override;
  void ExecCommand(int32_t iters = 1, int32_t offset = 0) override;
  void FindIdentityField() override;
  void ExecuteAndFetch(bool fetchAll) override;
  void FetchAll() override;
  void SetConnection(TKwConnection* value) override;
  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;
  bool IsSmartFetchActive() override;
  bool IsEncryptableDataType(TDataTypeCode dataType) override;
  TDataTypeCode GetEncryptedDataType(TDataTypeCode dataType) override;
  void Reopen() override;

  // ---- store overrides
  void InitRecordSize() override;
  int32_t GetIndicatorItemSize() const override { return 2; }
  bool GetNull(TFieldDesc* field, void* recBuf) override;
  void SetNull(TFieldDesc* field, void* recBuf, bool value) override;
  void DateTimeToExternal(const void* source, void* dest, bool hasParent, TDateFormat format) const override;
  void ExternalToDateTime(void* dest, const void* source, bool hasParent, TDateFormat format) const override;
  void CreateComplexField(void* recBuf, TFieldDesc* field) override;
  void FreeComplexField(void* recBuf, TFieldDesc* field) override;
  void DescribeChildFields(int32_t first);
  static uint16_t AttributeDBType(const TAttribute& attr);
  // The value object of an object, VARRAY or nested-table field.
  TOraObject* NewObjectValue(TFieldDesc* field);
  void CopyComplexField(void* source, void* dest, TFieldDesc* field) override;
  int CompareFieldValue(const void* value1, int32_t length1, TDataTypeCode dataType, const void* value2,
                        int32_t length2, TDataTypeCode dataType2, bool hasParent, bool fixed,
                        TCompareOptions options) override;
  void GetDataToExternal(TFieldDesc* field, const void* source, uint16_t& length, void* dest,
                         bool* truncated = nullptr) override;
  void GetDataAsVariant(const void* valuePtr, uint16_t length, TDataTypeCode dataType, uint16_t subDataType,
                        bool hasParent, bool fixed, Variant& value, bool oldValue) override;
  void PutDataAsVariant(void* dest, void* destLengthPrefix, TDataTypeCode dataType, uint16_t length, int16_t scale,
                        bool hasParent, const Variant& value, bool raw) override;
  bool GetSortExpression(TFieldDesc* field, int32_t& kind, std::string& text, int32_t& a, int32_t& b) override;
  static bool IsSortableDataType(TDataTypeCode dataType);
  void SetToBegin() override;
  void SetToEnd() override;
  void GetBookmark(TRecBookmark& bookmark) override;
  void SetToBookmark(const TRecBookmark* bookmark) override;

  // ---- own operations
  TOCICommand* OCICommand() const { return command_; }
  TOCIConnection* OCIConnection() const { return connection_; }
  TOraCursor* ResultCursor() const { return resultCursor_; }
  bool IsScrollableCursor() const;
  bool SingleRowMode() const { return singleRowMode_; }
  bool HasObjectColumns() const { return hasObjectFields_; }
  // The 16-bit indicator word of a field in a record.
  int16_t* IndicatorPtr(const TFieldDesc* field, void* recBuf) const;
  // Where a field's NULL state is its indicator word alone (-1: NULL): the
  // word's offset in the record; -1 where GetNull must decide.
  int32_t PlainIndicatorOffset(const TFieldDesc* field) const;
  // The indicator word's offset of a data (not calculated) field.
  int32_t DataIndicatorOffset(const TFieldDesc* field) const { return DataSize + (field->FieldNo - 1) * 2; }
  // Describes one column; False past the last one.
  bool DescribeColumn(int32_t position, TOCIFieldDesc* field, bool keepLongStrings, bool stringsInRecord);
  // The type, sub type, length, scale and fixed flag of a described column.
  void DescribeFieldType(const std::string& name, uint16_t dbType, int32_t dbLength, int32_t dbScale,
                         TDataTypeCode objectDataType, bool charSemantics, TDataTypeCode& dataType,
                         uint16_t& subDataType, int32_t& length, int32_t& scale, bool& fixed);
  // Length of a text holding a value in the NLS format (1 date, 3
  // TIMESTAMP, 4 TIMESTAMP WITH TIME ZONE).
  int32_t GetNLSFormatLength(int index);
  // The dynamic-define callback of LONG and LONG RAW columns.
  static sb4 LobPieceCallback(void* context, void* define, ub4 iteration, void** buffer, ub4** length, ub1* piece,
                              void** indicator, ub2** returnCode);

  // ---- record-set options (design names)
  bool CloseAfterLastRow = false;  // 1003
  bool DeferLobRead = false;       // 1007
  bool Flag1069 = true;            // 1069, stored only

  // ---- window over a scrollable cursor
  bool WindowMode = false;
  bool AbsoluteNext = false;
  int32_t WindowFirstRowNo = 0;
  int32_t WindowLastRowNo = 0;
  int32_t FetchedRows = 0;
  bool BreakFetch = false;
  bool FetchAllRunning = false;
  int32_t RowSize = 0;

 protected:
  std::string ValueTextForError(TFieldDesc* field, TDataTypeCode dataType, const void* value,
                                int32_t length) override;
  void InternalPrepare() override;
  void InternalUnprepare() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalCreateFieldDescs() override;

 private:
  friend class TOCIRecordSetFetch;

  void AcquireSvcCtx();
  void ReleaseSvcCtx();
  void SetCommandType();
  void FindResultCursor();
  bool IsExecutedCursor(TOraCursor* cursor);
  // Whether an execute brought other columns than the fields' (the table
  // changed); the fields are made again.
  bool DescribeChanged();
  bool HasCursorParams() const;
  void ExecuteAndDescribe(bool fetchAll);
  void AfterExecute(bool succeeded);
  bool DescribeColumnOCI8(int32_t position, TOCIFieldDesc* field, bool keepLongStrings, bool stringsInRecord);
  bool DescribeColumnOCI7(int32_t position, TOCIFieldDesc* field, bool keepLongStrings, bool stringsInRecord);
  void RefreshConnectionOptions();
  // The FROM list's tables of the command's text, then each field's table
  // from the select list (both parsed once per text).
  void ParseSelectTables();
  void AssignFieldTables();
  bool HasSideFields() const { return hasComplexOrSideFields_; }

  // Fetching.
  bool FetchBlockRows(bool fetchBack);
  bool FetchRow(bool fetchBack);
  void DefineBlock(PBlockHeader block);
  void DefineRow(PItemHeader item);
  void FetchRowPieces(sword& status, void* record);
  void FinishRowValues(void* record);
  // What a UTF-16 length the fetch gives counts: characters in Direct
  // mode (1), bytes from a client library (2).
  int32_t WideLengthUnit();
  void FetchAllRows();
  void ReleaseWindowItems();
  int32_t GetWindowRowNo(PItemHeader item) const;
  void ReadLobValue(TFieldDesc* field, TSharedObject* object, int16_t indicator, PPieceHeader& scratch);
  // Completes the LOB, timestamp, interval or number object a fetch filled;
  // false for a field of any other kind. numberImage is the number fetched
  // beside the record, null where it was fetched into the object itself.
  // A fetched REF: NULL, or pinned (a dangling one stays NULL).
  void FinishRef(TOraRef* ref, int16_t indicator);
  bool FinishValueObject(TFieldDesc* field, const void* slot, int16_t indicator, const uint8_t* numberImage,
                         PPieceHeader& scratch);
  ub2 LongCharsetId(TFieldDesc* field, void* recBuf);
  bool IsLongField(const TFieldDesc* field) const;
  uint8_t* SidePlace(int32_t row, const TOCIFieldDesc* field) const;
  // Whether a field's side place holds the address of its value, which
  // Direct mode keeps packed in the define's store (text and raw bytes):
  // then short values of a long column do not each touch a page of their
  // own.
  bool PackedPlace(const TOCIFieldDesc* field) const;
  // Whether a packed field's value address goes straight into its record
  // slot (a block fetch), with its length word and indicator there: text
  // that is not fixed and raw bytes, which need no finishing after the
  // fetch (the owner's room ends in zeros). Its side place stays unused.
  bool PackedInRecord(const TOCIFieldDesc* field) const;
  // Whether the statement's defines take the packed form (Direct mode).
  bool PackedDefinesOffered();
  // True when the fetch writes every side place it lays out before the
  // record set reads it, so that a kept buffer needs no clearing.
  bool SideValuesWrittenByFetch() const;
  static void* LoadPtrOf(const void* slot);

  TOCICommand* command_ = nullptr;
  TOCIConnection* connection_ = nullptr;
  TOCISvcCtx* svcCtx_ = nullptr;  // one reference while open
  TOraCursor* resultCursor_ = nullptr;  // not owned
  bool singleRowMode_ = false;
  bool conversionAfterFetch_ = false;
  bool hasObjectFields_ = false;
  bool hasComplexOrSideFields_ = false;
  // Whether InitFetchBlock made objects in the block's items (heap values
  // come only with the fetched rows).
  bool blockHoldsObjects_ = true;
  bool fetchAllArgument_ = false;
  bool cachedOption19_ = false;
  bool cachedUseUnicode_ = false;
  int16_t cachedCharLength_ = 1;
  PBlockHeader definedBlock_ = nullptr;  // the block the columns are defined for
  // The one block of the last result, kept out of the block list with its
  // defines for the next execution of the same statement (a query run
  // again by key): no allocation and no defines per execution. Only a
  // small block whose items hold no objects is kept.
  PBlockHeader spareBlock_ = nullptr;
  int32_t spareRecordSize_ = 0;
  // The spare block's rows from spareNullFrom_ on hold no value in the
  // slots at spareNullOffsets_: emptied before its last fetch, past the
  // rows it brought, and not handed out since.
  int32_t spareNullFrom_ = 0;
  std::vector<int64_t> spareNullOffsets_;
  // The rows from this one on of the block InitFetchBlock sets up hold no
  // value in their complex slots already.
  int32_t blockNullFrom_ = INT32_MAX;
  void DropSpareBlock();
  // The object values of the last result's rows, for the next one's.
  TOraObjectSpares spareObjects_;
  void DropSpareBuffer();  // frees the spare side buffer
  void* definedBuffer_ = nullptr;        // with this side buffer
  void* fetchBase_ = nullptr;            // first item of the fetch (for the LONG callback)
  int32_t refIndicatorCount_ = 0;
  int32_t bufferRows_ = 0;  // rows of the side buffer
  bool packedPlaces_ = false;  // the side buffer's text and raw places are addresses
  // The room packed places' values are written into: string heap buffers,
  // which AfterBlockFetched moves into the records as they are (a place
  // is nullptr again once its value is taken or given back).
  static uint8_t* TakeHeapRoom(void* context, size_t size);
  TPackedValueOwner heapOwner_{this, &TOCIRecordSet::TakeHeapRoom};
  // Gives back the values packed places of rows [from, to) of block still
  // hold (a fetch that broke off, rows past the fetched ones), the record
  // slots of fields PackedInRecord among them.
  void ReleasePackedPlaces(PBlockHeader block, int32_t from, int32_t to);
  // The side buffer's row, laid out once per layout of the fields (and
  // again when the packed form changes): the fields' places in it, its
  // size and what it holds.
  struct TSideLayout {
    bool Valid = false;
    bool Packed = false;      // laid out for packed places
    int64_t RowSize = 0;
    int32_t RefFields = 0;    // REF columns (their indicators follow the rows)
    bool Reusable = false;    // SideValuesWrittenByFetch
    bool TimeStamps = false;  // a place holds a time stamp object
  };
  TSideLayout sideLayout_;
  void LayOutSideRow();
  // PackedDefinesOffered's last answer and the statement handle (in its
  // service context) it is for.
  const void* packedAskedOf_ = nullptr;
  const void* packedAskedIn_ = nullptr;
  bool packedOffered_ = false;
  // The side buffer of the last fetch, kept for the next one when every
  // value in it is written by the fetch before it is read (texts, raw bytes
  // and numbers): a statement run again with the same shape reuses it
  // instead of allocating and clearing it anew.
  struct TSpareBuffer {
    void* Memory = nullptr;
    int64_t Size = 0;
    TSpareBuffer() = default;
    TSpareBuffer(const TSpareBuffer&) = delete;
    TSpareBuffer& operator=(const TSpareBuffer&) = delete;
    ~TSpareBuffer() { Reset(); }
    void Reset() {
      std::free(Memory);
      Memory = nullptr;
      Size = 0;
    }
  };
  TSpareBuffer spareBuffer_;
  bool bufferReusable_ = false;  // the side buffer in use may become the spare
  int32_t windowRowCount_ = 0;  // rows of a scrollable cursor (known at its end)
  std::vector<ub2> rowLengths_;  // lengths of a single row's memo texts
  // The complex data fields the fetch blocks set up, with their record
  // offsets, worked out with the layout (see InitRecordSize).
  std::vector<TOCIFieldDesc*> complexFields_;
  std::vector<int64_t> complexOffsets_;
  bool otherComplexFields_ = false;  // complex fields a block does not set up
  bool complexValuesMade_ = false;   // some of complexFields_ get a value object per row
  void InitComplexFieldList();
  std::array<uint8_t, 8> pieceScratch_{};
  void* pendingHandle_ = nullptr;  // define handle of the next LONG column's first piece

  // What the last parse of a query's text gave (its tables in the order
  // added, its select list): describing the same text again takes them
  // from here instead of scanning it twice more.
  struct TSelectParse {
    bool Valid = false;
    const TSQLInfo* Info = nullptr;
    bool CaseSensitive = false;
    std::string Text;
    std::vector<std::pair<std::string, std::string>> Tables;  // name, alias
    bool ColumnsValid = false;
    TKwColumnsInfo Columns;
    std::vector<std::pair<bool, std::string>> Labels;  // of Columns: usable, as a field name
  };
  TSelectParse selectParse_;
};

}  // namespace kw
