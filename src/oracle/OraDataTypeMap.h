// The two number spaces in which the Oracle layer names types: the Oracle
// data-type codes (record-store codes above the server-neutral ones) and the
// Oracle database-type ids (registered with the database-type registry; what
// mapping rules and DB-API type objects name a column's Oracle type by).
#pragma once

#include <cstdint>

#include "conversion/KwDataTypeMap.Rules.h"
#include "memdata/MemData.Types.h"

namespace kw {

// Oracle data-type codes, in the same space as dtNone ... dtXML.
enum : TDataTypeCode {
  dtOraUnknown = 100,          // a type the client does not represent
  dtOraRowId = 101,            // ROWID as text
  dtOraURowId = 102,           // universal ROWID as text
  dtOraBlobObj = 103,          // TOraLob, binary
  dtOraClobObj = 104,          // TOraLob read as 8-bit text
  dtOraWideClobObj = 105,      // TOraLob read as UTF-16 text
  dtOraBFileObj = 106,         // TOraFile, BFILE
  dtOraCFileObj = 107,         // TOraFile, CFILE
  dtOraLabel = 108,            // MLSLABEL
  dtOraTimeStampObj = 109,     // TOraTimeStamp, TIMESTAMP
  dtOraTimeStampTZObj = 110,   // TOraTimeStamp, WITH TIME ZONE
  dtOraTimeStampLTZObj = 111,  // TOraTimeStamp, WITH LOCAL TIME ZONE
  dtOraIntervalYMObj = 112,    // TOraInterval, YEAR TO MONTH
  dtOraIntervalDSObj = 113,    // TOraInterval, DAY TO SECOND
  dtOraNumberObj = 114,        // TOraNumber
  dtOraFloatingNumber = 115,   // sub type of a NUMBER without precision
  dtOraBinaryFloat = 116,      // BINARY_FLOAT (sub type)
  dtOraBinaryDouble = 117,     // BINARY_DOUBLE (sub type)
  dtOraFixedNChar = 118,       // NCHAR, 8-bit (sub type)
  dtOraFixedWideNChar = 119,   // NCHAR, UTF-16 (sub type)
  dtOraNVarChar = 120,         // NVARCHAR2, 8-bit (sub type)
  dtOraWideNVarChar = 121,     // NVARCHAR2, UTF-16 (sub type)
  dtOraNClobObj = 122,         // TOraLob, NCLOB
  dtOraAnyDataObj = 123,       // TOraAnyData
  dtOraTimeStampImage = 124,   // TIMESTAMP as its 7- or 11-byte image (Direct-mode binds)
};

// Oracle database-type ids (all of provider 100; 110 is not used).
using TOraDBType = uint16_t;
enum : TOraDBType {
  oraChar = 101,
  oraVarchar2 = 102,
  oraNChar = 103,
  oraNVarchar2 = 104,
  oraNumber = 105,
  oraInteger = 106,
  oraFloat = 107,
  oraBinaryFloat = 108,
  oraBinaryDouble = 109,
  oraDate = 111,
  oraTimeStamp = 112,
  oraTimeStampTZ = 113,
  oraTimeStampLTZ = 114,
  oraIntervalYM = 115,
  oraIntervalDS = 116,
  oraBlob = 117,
  oraClob = 118,
  oraNClob = 119,
  oraBFile = 120,
  oraCFile = 121,
  oraLong = 122,
  oraRaw = 123,
  oraLongRaw = 124,
  oraRowID = 125,
  oraURowID = 126,
  oraCursor = 127,
  oraObject = 128,
  oraReference = 129,
  oraXML = 130,
  oraAnyData = 131,
  oraLabel = 132,
  oraUndefined = 133,
  oraDecimal = 153,
};

// The provider number of every Oracle database-type id.
constexpr uint16_t OraDBProvider = 100;

// Registers the Oracle database-type ids with their names in the process's
// registry (ids already there are left alone).
void RegisterOraDBTypes();

// The Oracle converter manager: which data type a column of an Oracle id
// is fetched in when a mapping rule asks for a field type, and the
// on-demand conversions between the Oracle value objects and plain types.
class TOraConverterManager : public TConverterManager {
 public:
  TOraConverterManager();
  uint16_t GetDBProvider() const override { return OraDBProvider; }

  // The database-type id of a described column: its client external type,
  // for a named type the data-type code of its object type (dtXML,
  // dtOraAnyDataObj), and whether its character-set form is the national
  // one. 0 for an external type not in the table.
  static TOraDBType GetDBType(uint16_t externalType, TDataTypeCode objectDataType, bool national);
};

// The process-wide Oracle converter manager (the ids are registered first).
TOraConverterManager& OraConverterManager();

// Mapping rules of Oracle connections and record sets.
class TOraMapRules : public TKwMapRules {
 public:
  TConverterManager* GetConverterManager() const override { return &OraConverterManager(); }
};

// The conversion functions the Oracle manager registers (the object kinds'
// slots hold the object reference; the object is read or changed, never
// replaced). Integer reads are range-checked on the whole value.
struct TOraDataConverters {
  static TConvertStatus NumberToValue(TConvertInfo& info, TDataTypeCode source, TDataTypeCode dest);
  static TConvertStatus ValueToNumber(TConvertInfo& info, TDataTypeCode source, TDataTypeCode dest);
  static TConvertStatus IntervalToText(TConvertInfo& info, TDataTypeCode source, TDataTypeCode dest);
  static TConvertStatus TextToInterval(TConvertInfo& info, TDataTypeCode source, TDataTypeCode dest);
};

}  // namespace kw
