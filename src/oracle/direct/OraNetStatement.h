// The Direct-mode statement handle (handle type 4): one SQL statement or
// PL/SQL block through prepare, execute, fetch, describe and close.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/direct/OraNetBindWriter.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetParams.h"
#include "oracle/direct/OraNetRowBuffer.h"
#include "oracle/direct/OraNetRowReader.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/client/OraTimeZone.h"

namespace kw {

class TNetServiceContext;
class TNetSession;
class TNetTypeDescriptor;

// Statement kinds (the client interface's statement types).
enum : uint16_t {
  skOther = 0,
  skSelect = 1,
  skUpdate = 2,
  skDelete = 3,
  skInsert = 4,
  skCreate = 5,
  skAlter = 7,
  skBegin = 8,
  skDeclare = 9,
  skExplain = 10
};

class TNetStatement : public TNetHandle {
 public:
  using Defines = std::vector<std::unique_ptr<TNetDefineParam>>;
  using Binds = std::vector<TNetBindParam*>;

  explicit TNetStatement(TNetEnvHandle* env);
  ~TNetStatement() override;

  int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) override;
  int32_t AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) override;
  int32_t ParamGet(TNetErrorHandle* error, void** param, uint32_t position) override;

  // The SQL text is stored before prepare.
  void SetSql(std::string sql) { sql_ = std::move(sql); }
  const std::string& Sql() const { return sql_; }
  // The SQL text as the server takes it (unicodeCharset: UTF-8), made once
  // and kept while the text and both encodings stay the same.
  const TBytes& SqlServerBytes(bool unicodeCharset);
  void SetServiceContext(TNetServiceContext* context) { context_ = context; }
  TNetServiceContext* ServiceContext() const { return context_; }

  int32_t Prepare(TNetErrorHandle* error);
  int32_t Execute(TNetErrorHandle* error, uint32_t iterations, uint32_t rowOffset, uint32_t mode);
  int32_t DescribeOnly(TNetErrorHandle* error);
  int32_t Fetch(TNetErrorHandle* error, uint32_t rows);
  int32_t CloseCursor(TNetErrorHandle* error);
  void SetCursorId(int32_t id);
  // A cursor a row or output bind of another statement opened (0: none).
  void AttachCursor(TNetServiceContext* context, int32_t id);
  TNetSession& GetLiveSession();

  int32_t BindByPos(TNetBindParam** bind, TNetErrorHandle* error, uint32_t position, void* value, int32_t valueSize,
                    uint16_t type, void* indicator, uint16_t* length, uint32_t maxElements, uint32_t* currentElements);
  // The name as text, already decoded from the caller's form (8-bit or
  // UTF-16 by the environment); a leading ':' is ignored.
  int32_t BindByName(TNetBindParam** bind, TNetErrorHandle* error, std::string name, void* value, int32_t valueSize,
                     uint16_t type, void* indicator, uint16_t* length, uint32_t maxElements,
                     uint32_t* currentElements);
  // A define's attributes or callback changed: the row plans are made
  // again from it before the next value is read.
  void DefineChanged() { rows_.Replan(); }
  int32_t DefineByPos(TNetDefineParam** define, TNetErrorHandle* error, uint32_t position, void* value,
                      int32_t valueSize, uint16_t type, void* indicator, uint16_t* length);
  // Objects (OraNetObjectValues): a bind takes the caller's instance (one
  // is made and handed back through `instance` when it holds nil); a define
  // takes the address of the caller's instance handles, one a row, filled
  // with new instances where they are nil. indicator, when it addresses a
  // null structure, gives the object's own indicator.
  int32_t BindObject(TNetBindParam* bind, TNetErrorHandle* error, TNetTypeDescriptor* type, void** instance,
                     void** indicator);
  int32_t DefineObject(TNetDefineParam* define, TNetErrorHandle* error, TNetTypeDescriptor* type, void** instance,
                       void** indicator);

  // State seen by callers and tests.
  uint16_t Kind() const { return kind_; }
  int32_t CursorId() const { return cursorId_; }
  int32_t State() const { return state_; }
  uint8_t CallMode() const { return callMode_; }
  bool Returning() const { return returning_; }
  uint32_t RowCount() const { return rowCount_; }
  uint16_t ParseErrorOffset() const { return parseErrorOffset_; }
  uint16_t ServerCommandType() const { return commandType_; }
  const std::vector<std::unique_ptr<TNetBindParam>>& BindList() const { return binds_; }
  const Binds& UniqueBinds() const { return uniqueBinds_; }
  const Binds& PositionalBinds() const { return positionalBinds_; }
  const std::vector<std::unique_ptr<TNetColumnParam>>& Columns() const { return columns_; }
  const Defines& DefineList() const { return defines_; }
  TNetRowBuffer& RowBuffer() { return rowBuffer_; }
  const std::vector<std::unique_ptr<TNetStatement>>& Children() const { return children_; }
  const TBytes& IoVector() const { return ioVector_; }
  const TZoneValue& SessionTimeZone() const { return sessionTimeZone_; }

  // SQL function code of a server command type (attribute 10).
  static uint16_t SqlFunctionCode(uint32_t commandType);

  // Describe records of the reply being read: one column's metadata, and
  // what follows the column list (also skipped inside a row's cursor).
  void ReadColumnMetadata(TNetParam& p);
  void SkipDescribeTrailer();

  // What the calls on this statement may read of it and the hooks they call
  // back (OraNetStatementPort.h).
  class TCallPort;

 private:
  int32_t ToError(const std::exception& e, TNetErrorHandle* error);
  // Describes a cursor that arrived without a session of its own; a
  // statement whose session has ended gets ORA-12571 instead.
  int32_t DescribeIfNoSession(TNetErrorHandle* error);
  void ClearLists();
  void TakeSession();
  uint32_t RowsToRequest() const {
    return executeRows_ ? rowBuffer_.PrefetchRows : rowBuffer_.RowsToRequest(rows_.Requested());
  }

  // Calls (their messages: OraNetStatementCalls).
  int32_t DescribeInBatches(TNetErrorHandle* error);
  int32_t KeepExecuteRows(int32_t status);
  // The status fields a reply's error/status message fills, and their
  // taking over; 1403 ends a fetch (100) except in PL/SQL.
  TNetStatementStatus StatusForReply() const;
  int32_t ApplyStatus(const TNetStatementStatus& st, int32_t status, int32_t errorCode);
  void ReadColumnList();
  void ReadColumns();  // the column list, read field by field
  void ReadDescribeInfo();
  // The columns dropped, and with them the describe they came from.
  void DropColumns() {
    columns_.clear();
    describeImage_.clear();
    rows_.Replan();
  }
  const Binds& ReplyBinds() const { return uniqueBinds_.empty() ? allBinds_ : uniqueBinds_; }

  // Binds and defines into a request (TNetBindWriter): a metadata record,
  // and the row of bind values of bindRow_, which then moves on.
  void WriteParamMetadata(TNetParam& p, bool isBind, const TNetParam* column = nullptr);
  void WriteBindRow(const Binds& binds);
  // Success becomes success with information (ORA-24345) when a value was
  // cut to its buffer.
  int32_t ReportTruncation(int32_t status, TNetErrorHandle* error);
  void ReadOutBinds(const Binds& binds) { rows_.ReadOutBinds(binds, ioVector_, returning_, bindRows_); }

  TNetEnvHandle* env_;
  TNetServiceContext* context_ = nullptr;
  TNetStatement* parent_ = nullptr;
  std::vector<std::unique_ptr<TNetStatement>> children_;
  TNetSession* session_ = nullptr;
  TNetSessionRef* sessionRef_ = nullptr;
  // The statement once took its context's session; when that session is
  // gone, so may be the context.
  bool tookSession_ = false;
  TNetRowBuffer rowBuffer_;
  TNetRowReader rows_{*this};
  Defines defines_;
  std::vector<std::unique_ptr<TNetBindParam>> binds_;
  Binds allBinds_;  // binds_ as plain pointers, in the same order
  Binds uniqueBinds_;
  Binds positionalBinds_;
  // Each bind name (upper case) to its first and last occurrence.
  struct TBindName {
    TNetBindParam* First;
    TNetBindParam* Last;
  };
  std::unordered_map<std::string, TBindName> bindNames_;
  // Binds after RETURNING ... INTO: outputs the server fills.
  Binds returnBinds_;
  std::vector<std::unique_ptr<TNetColumnParam>> columns_;
  TBytes describeName_;  // scratch: a column name as the describe brings it
  // The bytes of the last column list read, and the service context, TTC
  // level and call mode it was read in: the same bytes again leave every
  // column as it is.
  TBytes describeImage_;
  const TNetServiceContext* describeImageContext_ = nullptr;
  uint8_t describeImageLevel_ = 0;
  uint8_t describeImageMode_ = 0;
  TBytes ioVector_;
  TBytes bindImage_;  // scratch: the wire image of the bind value being written
  TNetTextEncodings textEncodings_;  // of the text binds of the current execute
  TNetBindRowPlan bindPlan_;         // of the bind rows of the current execute
  std::string sql_;
  // SqlServerBytes: the bytes, the text they were made of, and how
  // (bit 0: UTF-16 caller texts, bit 1: Unicode server charset; -1: none).
  TBytes sqlBytes_;
  std::string sqlBytesOf_;
  int8_t sqlBytesMode_ = -1;
  int32_t cursorId_ = 0;
  uint16_t kind_ = skOther;
  uint16_t commandType_ = 0;
  uint32_t rowCount_ = 0;
  uint16_t parseErrorOffset_ = 0;
  int32_t iterations_ = 0;
  int32_t rowOffset_ = 0;
  // Rows the caller's bind buffers hold in this execute; output rows
  // beyond them are read and dropped.
  int32_t bindRows_ = 1;
  int32_t bindRow_ = 0;
  TBytes lastRowid_ = TBytes(13, 0);
  TBytes lastUniversalRowid_;
  bool parsed_ = false;
  int32_t state_ = 1;
  uint8_t callMode_ = ttc::callSeparate;
  bool returning_ = false;
  TZoneValue sessionTimeZone_;
  bool reexecuteReady_ = false;
  // A query's execute asks for its first rows (the prefetch count) before
  // any define exists: they arrive in the columns' own types and wait in
  // the row buffer, read through one empty slot per column.
  bool executeRows_ = false;
  // An execute brought columns other than those defined: the caller
  // describes and defines again (the rows wait in the row buffer); until
  // it defines, executes go without the old defines.
  bool describeChanged_ = false;
  bool columnsChanged_ = false;  // the last describe read differs from the one before
  // The row buffer holds rows in the columns' own types while the fetches
  // carry the defines (call mode 2): they are stored as call mode 1 would.
  bool columnTypedRows_ = false;
  Defines columnSlots_;
};

}  // namespace kw
