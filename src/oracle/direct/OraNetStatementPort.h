// What a call on a statement (OraNetStatementCalls) may read of it, and the
// hooks it calls back; the calls reach the statement's state through this
// and its public interface only. Accessors are inline: the row path costs
// what a direct member access does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw {

class TNetStatement::TCallPort {
 public:
  explicit TCallPort(TNetStatement& statement) : st_(statement) {}

  // ---- what the request is made of ----
  int32_t CursorId() const { return st_.cursorId_; }
  uint16_t Kind() const { return st_.kind_; }
  uint8_t CallMode() const { return st_.callMode_; }
  bool Returning() const { return st_.returning_; }
  const std::string& Sql() const { return st_.sql_; }
  const TBytes& SqlServerBytes(bool unicodeCharset) { return st_.SqlServerBytes(unicodeCharset); }
  // The caller's texts are UTF-16 (else 8-bit).
  bool Utf16() const { return st_.env_ != nullptr && st_.env_->Utf16Mode; }
  // The execute's rows: the caller's rows RowOffset() to Iterations() - 1.
  int32_t Iterations() const { return st_.iterations_; }
  int32_t RowOffset() const { return st_.rowOffset_; }
  uint32_t RowsToRequest() const { return st_.RowsToRequest(); }
  const Binds& AllBinds() const { return st_.allBinds_; }
  // Binds after RETURNING ... INTO.
  const Binds& ReturnBinds() const { return st_.returnBinds_; }
  const Defines& DefineList() const { return st_.defines_; }
  const std::vector<std::unique_ptr<TNetColumnParam>>& Columns() const { return st_.columns_; }

  // ---- where the reply goes ----
  TNetRowReader& Rows() { return st_.rows_; }
  TNetRowBuffer& RowBuffer() { return st_.rowBuffer_; }
  TBytes& IoVector() { return st_.ioVector_; }
  // A query's execute before its defines: its rows wait in the row buffer,
  // read through these empty slots, one a column.
  bool ExecuteRows() const { return st_.executeRows_; }
  Defines& ColumnSlots() { return st_.columnSlots_; }
  // The last describe read differs from the one before.
  bool ColumnsChanged() const { return st_.columnsChanged_; }

  // ---- binds and defines into the request ----
  void WriteParamMetadata(TNetParam& p, bool isBind, const TNetParam* column = nullptr) {
    st_.WriteParamMetadata(p, isBind, column);
  }
  // The bind rows written from here on begin at the execute's first row.
  void StartBindRows() {
    st_.bindRow_ = st_.rowOffset_;
    st_.bindPlan_.Binds = nullptr;
  }
  void WriteBindRow(const Binds& binds) { st_.WriteBindRow(binds); }
  void ReadOutBinds(const Binds& binds) { st_.ReadOutBinds(binds); }

  // ---- hooks of the reply ----
  TNetStatementStatus StatusForReply() const { return st_.StatusForReply(); }
  int32_t ApplyStatus(const TNetStatementStatus& status, int32_t result, int32_t errorCode) {
    return st_.ApplyStatus(status, result, errorCode);
  }
  void ReadColumnList() { st_.ReadColumnList(); }
  void ReadColumnMetadata(TNetParam& p) { st_.ReadColumnMetadata(p); }
  void ReadDescribeInfo() { st_.ReadDescribeInfo(); }
  // A column of a describe in batches, added at the end; such columns come
  // without a describe image.
  TNetColumnParam& AddColumn();
  void ForgetDescribeImage() { st_.describeImage_.clear(); }
  // The columns changed under the defines: the rows wait in the row buffer
  // for the caller's new defines.
  void ColumnsChangedUnderDefines() {
    st_.describeChanged_ = true;
    st_.executeRows_ = true;
  }
  void CursorOpened(int32_t id) { st_.cursorId_ = id; }
  void Executed() { st_.state_ = OCI_STMT_STATE_EXECUTED; }
  void Closing() { st_.state_ = OCI_STMT_STATE_INITIALIZED; }
  void Closed() { st_.SetCursorId(0); }
  // The defines travel with every fetch from now on.
  void DefinesTravel() { st_.callMode_ = ttc::callDefinesEachFetch; }
  void SetSessionTimeZone(const TZoneValue& zone) { st_.sessionTimeZone_ = zone; }

  // ---- implicit results ----
  void DropImplicitResults();
  // A new implicit result of this statement, in its session and call mode,
  // ready for its describe; once read whole, it is kept with its cursor.
  std::unique_ptr<TNetStatement> NewImplicitResult();
  void KeepImplicitResult(std::unique_ptr<TNetStatement> child, int32_t cursorId);

 private:
  TNetStatement& st_;
};

}  // namespace kw
