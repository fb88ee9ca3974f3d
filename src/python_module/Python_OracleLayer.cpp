// Stand-in until the Oracle data-type map exists in this tree: a converter
// manager of the module's own, and the registry entries (id, name, length
// and scale flags) of the Oracle database types that the type objects
// list. Registering an id that is present already does nothing, so the
// Oracle type map's own entries win once it is linked in.
#include "python_module/Python_OracleLayer.h"

#include <cstdint>

#include "conversion/KwDataTypeMap.Manager.h"
#include "conversion/KwDataTypeMap.Types.h"

namespace kw {

TConverterManager& OracleConverterManager() {
  static TConverterManager* manager = new TConverterManager();  // process lifetime
  return *manager;
}

void EnsureOracleTypeInfos() {
  struct Entry {
    uint16_t id;
    const char* name;
    bool hasLength;
    bool hasScale;
  };
  static const Entry kTypes[] = {
      {101, "Char", true, false},       {102, "Varchar2", true, false},
      {103, "NChar", true, false},      {104, "NVarchar2", true, false},
      {105, "Number", true, true},      {106, "Integer", false, false},
      {107, "Float", false, false},     {108, "BinaryFloat", false, false},
      {109, "BinaryDouble", false, false}, {111, "Date", false, false},
      {112, "TimeStamp", false, false}, {113, "Time Stamp With Time Zone", false, false},
      {114, "Time Stamp With Local Time Zone", false, false},
      {117, "Blob", false, false},      {118, "Clob", false, false},
      {119, "NClob", false, false},     {120, "BFile", false, false},
      {121, "CFile", false, false},     {122, "Long", false, false},
      {123, "Raw", true, false},        {124, "LongRaw", false, false},
      {125, "RowID", false, false},     {126, "URowID", false, false},
  };
  TDBTypeInfos& registry = DBTypeInfos();
  for (const Entry& e : kTypes) registry.Add(e.id, e.name, e.hasLength, e.hasScale);
}

}  // namespace kw
