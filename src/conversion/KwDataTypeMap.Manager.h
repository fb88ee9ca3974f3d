// The converter manager: hash dictionaries of fetch conversions and of
// on-demand conversions, keyed by a pair of 16-bit codes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "conversion/KwDataTypeMap.Types.h"

namespace kw {

// Opaque method value kept by fetch entries (no reader in the system).
struct TFetchConvertMethod {
  void* code = nullptr;
  void* data = nullptr;
};

struct TFetchConverter {
  uint16_t DBType = 0;
  int32_t DBLengthMin = -1, DBLengthMax = -1, DBScaleMin = -1, DBScaleMax = -1;
  TDataTypeCode FieldType = 0;
  TDataTypeCode FetchType = 0;
  TFetchConvertMethod Converter, ReverseConverter;
};

struct TOnDemandConverter {
  TDataTypeCode SourceType = 0;
  TDataTypeCode DestType = 0;
  TCalcSizeFunc CalcLength = nullptr;
  TCalcSizeFunc CalcScale = nullptr;
  TConvertProcedure Converter;
  TConvertProcedure ReverseConverter;
};

// Open addressing with linear probing over a power-of-two slot array; each
// slot caches the 31-bit code of its key (0 = empty). Owns its entries.
class TConverterDictionary {
 public:
  struct Item {
    int32_t HashCode = 0;
    void* Entry = nullptr;
  };

  explicit TConverterDictionary(int32_t capacity = 0);
  virtual ~TConverterDictionary() = default;
  TConverterDictionary(const TConverterDictionary&) = delete;
  TConverterDictionary& operator=(const TConverterDictionary&) = delete;

  static int32_t HashCode(uint16_t a, uint16_t b);

  int32_t Count() const { return count_; }
  int32_t SlotCount() const { return static_cast<int32_t>(items_.size()); }
  int32_t GrowThreshold() const { return growThreshold_; }
  const std::vector<Item>& Items() const { return items_; }

  virtual void Clear() = 0;
  void SetCapacity(int32_t n);
  void Grow();
  void Resize(int32_t newSize);

 protected:
  // Probe for (a, b): the index of the matching slot (found = true) or of
  // the empty slot that ended the search; -1 when there are no slots.
  template <class Match>
  int32_t Probe(int32_t code, Match match, bool& found) const {
    found = false;
    if (items_.empty()) return -1;
    const int32_t mask = SlotCount() - 1;
    int32_t i = code & mask;
    for (;;) {
      const Item& it = items_[static_cast<size_t>(i)];
      if (it.HashCode == 0) return i;
      if (it.HashCode == code && match(it.Entry)) {
        found = true;
        return i;
      }
      i = (i + 1) & mask;
    }
  }
  // Grows when needed, probes, raises on a duplicate, stores.
  template <class Match>
  void Insert(int32_t code, Match match, void* entry) {
    if (count_ >= growThreshold_) Grow();
    bool found;
    const int32_t slot = Probe(code, match, found);
    if (found) throw EDataTypeMappingError("List does not allow duplicates");
    items_[static_cast<size_t>(slot)] = Item{code, entry};
    ++count_;
  }
  void ResetSlots();

  std::vector<Item> items_;
  int32_t count_ = 0;
  int32_t growThreshold_ = 0;
};

class TFetchConverterDictionary final : public TConverterDictionary {
 public:
  using TConverterDictionary::TConverterDictionary;
  ~TFetchConverterDictionary() override { Clear(); }
  void Clear() override;
  void Add(std::unique_ptr<TFetchConverter> entry);
  // First entry along the probe sequence whose bounds admit the column.
  TFetchConverter* Find(uint16_t dbType, int32_t dbLength, int32_t dbScale, TDataTypeCode fieldType) const;
};

class TOnDemandConverterDictionary final : public TConverterDictionary {
 public:
  using TConverterDictionary::TConverterDictionary;
  ~TOnDemandConverterDictionary() override { Clear(); }
  void Clear() override;
  void Add(std::unique_ptr<TOnDemandConverter> entry);
  TOnDemandConverter* Find(TDataTypeCode source, TDataTypeCode dest) const;
  void CloneBySource(TDataTypeCode source, TDataTypeCode dest, TDataTypeCode newSource);
  void CloneByDest(TDataTypeCode source, TDataTypeCode dest, TDataTypeCode newDest);
  void CloneConverters(TDataTypeCode dataType, TDataTypeCode newDataType);
};

class TConverterManager {
 public:
  // Fetch dictionary of capacity 256, on-demand dictionary of capacity 1024
  // holding the default conversions.
  TConverterManager();
  virtual ~TConverterManager() = default;
  TConverterManager(const TConverterManager&) = delete;
  TConverterManager& operator=(const TConverterManager&) = delete;

  virtual std::string GetDateFormat() const { return {}; }
  virtual std::string GetTimeFormat() const { return {}; }
  virtual std::string GetDateTimeFormat() const { return {}; }
  virtual uint16_t GetDBProvider() const { return 0; }

  void AddFetchConverter(uint16_t dbType, TDataTypeCode dataType);
  void AddFetchConverterEx(uint16_t dbType, TDataTypeCode fieldType, TDataTypeCode fetchType,
                           TFetchConvertMethod converter = {}, TFetchConvertMethod reverse = {});
  void AddFetchConverterRange(uint16_t dbType, int32_t lengthMin, int32_t lengthMax, int32_t scaleMin,
                              int32_t scaleMax, TDataTypeCode dataType);
  void AddFetchConverterRangeEx(uint16_t dbType, int32_t lengthMin, int32_t lengthMax, int32_t scaleMin,
                                int32_t scaleMax, TDataTypeCode fieldType, TDataTypeCode fetchType,
                                TFetchConvertMethod converter = {}, TFetchConvertMethod reverse = {});
  void AddOnDemandConverter(TDataTypeCode source, TDataTypeCode dest, TConvertProcedure converter,
                            TConvertProcedure reverse, TCalcSizeFunc calcLength = nullptr,
                            TCalcSizeFunc calcScale = nullptr);
  void CloneOnDemandConverterBySource(TDataTypeCode source, TDataTypeCode dest, TDataTypeCode newSource);
  void CloneOnDemandConverterByDest(TDataTypeCode source, TDataTypeCode dest, TDataTypeCode newDest);
  void CloneOnDemandConverters(TDataTypeCode dataType, TDataTypeCode newDataType);

  TFetchConverter* FindFetchConverter(uint16_t dbType, int32_t dbLength, int32_t dbScale,
                                      TDataTypeCode fieldType) const;
  TOnDemandConverter* FindOnDemandConverter(TDataTypeCode source, TDataTypeCode dest) const;

  TFetchConverterDictionary& FetchConverters() { return fetch_; }
  TOnDemandConverterDictionary& OnDemandConverters() { return onDemand_; }

 private:
  void RegisterDefaultConverters();

  TFetchConverterDictionary fetch_{256};
  TOnDemandConverterDictionary onDemand_{1024};
};

}  // namespace kw
