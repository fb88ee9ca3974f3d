/*
 * Keeps fetched rows between calls and works out how many more to ask the server for. Start lays
 * down row 0, AddRow appends behind it, and Consume moves First past delivered rows. Clear empties
 * the buffer but keeps row storage for NewRow to reuse. ConversionFlag and Active together decide
 * whether RowsToRequest asks for extra rows.
 */
#include "oracle/direct/OraNetRowBuffer.h"

#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetParams.h"

namespace kw {

void TNetRowBuffer::Start(const std::vector<std::unique_ptr<TNetDefineParam>>* defines) {
  if (!Rows.empty()) return;
  ColumnCount = defines ? int32_t(defines->size()) : 0;
  Active = PrefetchRows != 0 && defines != nullptr;
  // One LONG or LONG RAW define turns read-ahead off for the whole statement.
  if (Active)
    for (const auto& d : *defines)
      if (d && (d->DataType == SQLT_LNG || d->DataType == SQLT_LBI)) Active = false;
  NewRow(size_t(ColumnCount));
}

TNetRow& TNetRowBuffer::AddRow() {
  // Rows that Consume left in place are reused with their old contents, so the reader must set
  // each entry again.
  ++Last;
  while (int32_t(Rows.size()) <= Last) NewRow(size_t(ColumnCount));
  return Rows[size_t(Last)];
}

TNetRow& TNetRowBuffer::NewRow(size_t columns) {
  if (spare_.empty()) return Rows.emplace_back(columns);
  TNetRow& row = Rows.emplace_back(std::move(spare_.back()));
  spare_.pop_back();
  row.resize(columns);
  for (TNetRowEntry& e : row) {
    e.Indicator = 0;
    e.Value.clear();
    e.LobPrefetch.reset();
    e.Unchanged = false;
  }
  return row;
}

void TNetRowBuffer::Clear() {
  // As many rows are kept as a fetch keeps between its calls.
  const size_t keep = size_t(PrefetchRows) + 1;
  for (TNetRow& row : Rows) {
    // Rows beyond the limit are freed by the clear below.
    if (spare_.size() >= keep) break;
    spare_.push_back(std::move(row));
  }
  Rows.clear();
  First = 1;
  Last = 0;
  Status = 0;
  RawFirst = false;
}

void TNetRowBuffer::Reset() {
  Clear();
  Active = false;
  ConversionFlag = true;
}

void TNetRowBuffer::Consume(int32_t n) {
  if (n >= First) RawFirst = false;  // row 1 is First while it is raw
  for (int32_t i = First; i <= n && i < int32_t(Rows.size()); ++i)
    // The values stay (the next rows read over them, keeping their room);
    // prefetched LOB data is not kept past its row.
    for (TNetRowEntry& e : Rows[size_t(i)])
      if (e.LobPrefetch) e.LobPrefetch.reset();
  // With rows 1 to 5 buffered and n = 2, First becomes 3 and three rows remain.
  if (n < Last) {
    First = n + 1;
    return;
  }
  // Status is left alone, so an end of data already seen still holds once the buffer is drained.
  First = 1;
  Last = 0;
  if (Rows.size() > size_t(PrefetchRows) + 1) Rows.resize(size_t(PrefetchRows) + 1);
}

uint32_t TNetRowBuffer::RowsToRequest(uint32_t wanted) const {
  if (ConversionFlag || !Active) return wanted;
  // Wanting 10 with PrefetchRows 5 and 3 rows buffered asks for 12; the signed 64-bit sum keeps a
  // surplus from wrapping.
  int64_t n = int64_t(wanted) + PrefetchRows - RowsAvailable();
  return n > 0 ? uint32_t(n) : 0;
}

bool TNetRowBuffer::HasEnoughRows(uint32_t wanted) const {
  // No further rows can come, so even an empty buffer is enough.
  if (Status == OCI_NO_DATA) return true;
  return RowsAvailable() >= int32_t(wanted);
}

bool TNetRowBuffer::CheckDefineTypes(const std::vector<std::unique_ptr<TNetDefineParam>>* defines,
                                     const std::vector<std::unique_ptr<TNetColumnParam>>* columns) {
  if (!Rows.empty()) return ConversionFlag;
  return RecheckDefineTypes(defines, columns);
}

bool TNetRowBuffer::RecheckDefineTypes(const std::vector<std::unique_ptr<TNetDefineParam>>* defines,
                                       const std::vector<std::unique_ptr<TNetColumnParam>>* columns) {
  ConversionFlag = false;
  if (defines == nullptr || columns == nullptr || defines->size() != columns->size()) {
    ConversionFlag = true;
    return true;
  }
  for (size_t i = 0; i < defines->size(); ++i) {
    const TNetDefineParam* d = (*defines)[i].get();
    if (d == nullptr) continue;
    const uint16_t t = d->DataType;
    if (t != SQLT_CHR && t != SQLT_STR && t != SQLT_AFC && t != SQLT_AVC) continue;
    const uint16_t c = (*columns)[i]->DataType;
    // A text define over a NUMBER column sets the flag; an integer define over it was skipped
    // above.
    if (c != SQLT_CHR && c != SQLT_STR && c != SQLT_RID && c != SQLT_AFC && c != SQLT_AVC) {
      ConversionFlag = true;
      break;
    }
  }
  return ConversionFlag;
}

}  // namespace kw
