// Loading rows into one Oracle table: through the client's direct-path
// interface, or through one array INSERT executed per block of rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/KwLoader.h"
#include "oracle/client/OraOCITypes.h"

namespace kw {

class TOCIConnection;
class TOCICommand;
class TOCIDirPathCalls;
class Exception;

class TOCILoaderColumn : public TKwLoaderColumn {
 public:
  void SetDataType(int32_t value) override;
  uint32_t OCIType = 0;
  std::string DateFormat;
  bool IsNational = false;
  bool IsLob = false;
  bool IsUnicode = false;  // sent as UTF-16 text
  int32_t Offset = 0;
};

// What the direct path does with a row the client refused.
enum class TDPErrorAction { dpAbort = 0, dpFail = 1, dpIgnore = 2 };
// Called with the error, the column and the row it names; may change the action.
using TDPErrorEvent = std::function<void(const Exception& error, int32_t column, int32_t row, TDPErrorAction& action)>;

class TOCILoader : public TKwLoader {
 public:
  static constexpr int32_t kArrayRows = 200;
  static constexpr uint32_t kStreamBufferSize = 0x20000;

  TOCILoader();
  ~TOCILoader() override;

  void SetConnection(TKwConnection* value) override;
  void FillColumn(TKwLoaderColumn* column, TFieldDesc* field) override;
  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;
  std::unique_ptr<TKwLoaderColumn> NewColumn() const override { return std::make_unique<TOCILoaderColumn>(); }
  void DoPrepare() override;
  void Reset() override;
  void DoLoad() override;
  // Loads the rows put and not yet loaded, then ends the load.
  void Finish() override;
  void PutColumnData(int32_t col, int32_t row, const Variant& value) override;

  TOCICommand* Command() const { return command_.get(); }
  // Replaces the client calls of the direct path (before Prepare).
  void SetDirPathCalls(std::unique_ptr<TOCIDirPathCalls> calls);

  bool DirectPath = true;
  TDPErrorEvent OnError;
  int32_t RowsPerArray = 0;
  int32_t RowSize = 0;

 private:
  void PrepareDirect();
  void PrepareArray();
  void PutDirect(TOCILoaderColumn* column, int32_t col, int32_t row, const Variant& value);
  void ClearDirectRow(int32_t row);
  void LoadDirect(int32_t rows);
  // Runs the error handler for a failed status; false when it aborts.
  bool HandleDirPathError(sword status, int32_t column, int32_t row);
  void FinishDirect();
  void FreeDirPath();
  void DropBlock();
  void PutText(TOCILoaderColumn* column, const std::string& text, uint8_t* target, uint32_t& length) const;
  std::string NumberText(const Variant& value) const;

  std::unique_ptr<TOCICommand> command_;
  std::unique_ptr<TOCIDirPathCalls> calls_;
  TOCIConnection* oraConnection_ = nullptr;
  void* dirPathContext_ = nullptr;
  void* columnArray_ = nullptr;
  void* stream_ = nullptr;
  std::vector<uint8_t> rowBuffer_;
  std::vector<std::unique_ptr<uint8_t[]>> lobBuffers_;
  char decimalSeparator_ = '.';
  bool newRowCount_ = true;
};

}  // namespace kw
