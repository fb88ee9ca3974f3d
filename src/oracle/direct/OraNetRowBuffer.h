// Rows a statement received beyond what the current fetch wanted, handed
// out by later fetches without a round trip.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/direct/OraNetLob.h"

namespace kw {

class TNetParam;
class TNetDefineParam;
class TNetColumnParam;

// One column value of a row.
struct TNetRowEntry {
  int16_t Indicator = 0;
  TBytes Value;
  // The prefetched length and bytes of a LOB value, until stored.
  std::unique_ptr<TNetLobPrefetch> LobPrefetch;
  bool Unchanged = false;
};
using TNetRow = std::vector<TNetRowEntry>;

class TNetRowBuffer {
 public:
  // Row 0 is the scratch row (the row going straight to the caller, holding
  // the latest value of every column); rows 1..Last are buffered.
  std::vector<TNetRow> Rows;
  uint32_t PrefetchRows = 0;
  int32_t ColumnCount = 0;
  bool Active = false;
  int32_t First = 1;
  int32_t Last = 0;
  int32_t Status = 0;
  bool ConversionFlag = true;
  // Row 1 kept as the runs its RawColumns values travelled in (RawRow),
  // not in its entries, while RawFirst: a row read whole from one packet.
  // Rows may then end before row 1.
  TBytes RawRow;
  size_t RawColumns = 0;
  bool RawFirst = false;

  void Start(const std::vector<std::unique_ptr<TNetDefineParam>>* defines);
  TNetRow& AddRow();
  // A row of empty entries at the end of Rows, made from a row an earlier
  // Clear kept when there is one.
  TNetRow& NewRow(size_t columns);
  void Clear();
  void Reset();
  void Consume(int32_t n);
  uint32_t ToClientRow(uint32_t rowCount) const { return uint32_t(int64_t(rowCount) + First - Last - 1); }
  uint32_t RowsToRequest(uint32_t wanted) const;
  bool HasEnoughRows(uint32_t wanted) const;
  bool HasBufferedRows() const { return Last >= First; }
  int32_t RowsAvailable() const { return Last - First + 1; }
  bool CheckDefineTypes(const std::vector<std::unique_ptr<TNetDefineParam>>* defines,
                        const std::vector<std::unique_ptr<TNetColumnParam>>* columns);
  // The conversion flag worked out again, also while rows are buffered.
  bool RecheckDefineTypes(const std::vector<std::unique_ptr<TNetDefineParam>>* defines,
                          const std::vector<std::unique_ptr<TNetColumnParam>>* columns);

 private:
  // Rows Clear took out of Rows, with the room of their values, for the
  // next execute's rows: no row or value is allocated again per execute.
  std::vector<TNetRow> spare_;
};

}  // namespace kw
