// The describe of a stored procedure's arguments into a command's
// parameter list, and the helpers of procedure names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oracle/client/OraOCITypes.h"

namespace kw {

class TOCICommand;
class TOraParamDesc;

// The argument data-type codes of a procedure describe (DBMS_DESCRIBE and
// the describe handle's OCI_ATTR_DATA_TYPE).
enum TArgumentType : uint16_t {
  atNone = 0,  // an entry without an argument (a procedure without any)
  atVarchar2 = 1,
  atNumber = 2,
  atBinaryInteger = 3,
  atLong = 8,
  atRowId = 11,
  atDate = 12,
  atRaw = 23,
  atLongRaw = 24,
  atOpaque = 58,  // XMLTYPE, ANYDATA
  atChar = 96,
  atBinaryFloat = 100,
  atBinaryDouble = 101,
  atRefCursor = 102,
  atObject = 108,
  atRef = 110,
  atClob = 112,
  atBlob = 113,
  atBFile = 114,
  atCFile = 115,
  atResultSet = 116,
  atNamedType = 121,
  atNestedTable = 122,
  atVarray = 123,
  atTime = 178,
  atTimeTZ = 179,
  atTimeStamp = 180,
  atTimeStampTZ = 181,
  atTimeStampOCI = 187,
  atTimeStampTZOCI = 188,
  atIntervalYM = 189,
  atIntervalDS = 190,
  atTimeStampLTZ = 231,
  atTimeStampLTZOCI = 232,
  atRecord = 250,      // a PL/SQL record: no data type of its own
  atPlsqlTable = 251,  // a PL/SQL index-by table: the next deeper entry is its element
  atBoolean = 252,
};

// An argument's direction in a procedure describe.
enum TArgumentMode : uint8_t { amIn = 0, amOut = 1, amInOut = 2 };

// "NAME:n" gives NAME and overload n; a name without an integer suffix
// after its last "." or double quote (or with a second ":") is kept whole
// with overload 0.
void SplitOverload(const std::string& name, std::string& procedure, int32_t& overload);

// The dictionary query of the object types of a procedure's arguments:
// the parts of the name travel as bind values, never in the text.
struct TArgumentQuery {
  struct TBind {
    std::string Name;
    std::string Value;
  };
  std::string Text;
  std::vector<TBind> Binds;
};
TArgumentQuery BuildArgumentQuery(const std::string& owner, const std::string& package, const std::string& procedure,
                                  int32_t overload);

// The argument list type of a function (its first entry is the result).
inline constexpr ub4 kListTypeFunction = 3;

// The entries a package describe (DBMS_DESCRIBE, or odessp in the OCI 7
// style) returns: one per argument and per element of a composite
// argument, in parallel arrays.
struct TDescribeEntries {
  static constexpr int kCapacity = 150;
  static constexpr int kNameSize = 30;  // bytes of each argument name
  TDescribeEntries();
  std::vector<ub2> Overloads, Positions, Levels, NameLengths, Types;
  std::vector<OraText> Names;  // kNameSize bytes per entry, one spare byte at the end
  std::vector<ub1> Defaults, Modes, Radixes;
  std::vector<ub4> Lengths, Spares;
  std::vector<sb2> Precisions, Scales;
  ub4 Count = kCapacity;
  // Sets entry i (tests fill the arrays this way).
  void Set(ub4 i, ub2 overload, ub2 position, ub2 level, const std::string& name, ub2 type, ub1 mode,
           ub4 length = 0, sb2 precision = 0, sb2 scale = 0, bool hasDefault = false);
};

// Whether a describe code names an object-typed argument (object, REF,
// collection, XMLTYPE or ANYDATA), whose parameter gets a value object of
// the argument's type.
bool IsObjectArgumentType(uint16_t code);

// An object-typed argument met by a describe: its name as the dictionary
// gives it ("" for a function's result) and its parameter.
struct TObjectArgument {
  std::string ArgumentName;
  TOraParamDesc* Param = nullptr;
};

class TProcDescriber {
 public:
  explicit TProcDescriber(TOCICommand& command);

  void DescribeWithPackage(const std::string& name, int32_t overload);
  // The command's parameter list from the entries of a package describe,
  // for the overload asked for (0 counts as 1).
  void TakeEntries(const TDescribeEntries& entries, int32_t overload);
  void DescribeWithOCI(const std::string& name, int32_t overload);
  // The object types of the object-typed arguments of a package describe,
  // from the dictionary's argument views: OWNER.PACKAGE.PROCEDURE,
  // PACKAGE.PROCEDURE (then OWNER.PROCEDURE) or PROCEDURE.
  void ResolveObjectTypes(const std::string& name, int32_t overload, const std::vector<TObjectArgument>& arguments);
  // The object-typed arguments the last TakeEntries met, in list order.
  const std::vector<TObjectArgument>& ObjectArguments() const { return objectArguments_; }
  // Gives the parameter a value object of the named type (registered or
  // described now) and the type's data type; a REF keeps its own.
  void AttachObjectType(TOraParamDesc* p, const std::string& typeName);

  // Position of c outside double quotes, from `from` on.
  static size_t QuotedAwareFind(const std::string& text, char c, size_t from = 0);

 private:
  TOraParamDesc* NewParam(const std::string& argumentName, uint32_t position, ub1 mode, bool hasDefault);
  void SetArgumentType(TOraParamDesc* p, uint16_t code, int32_t length, int32_t precision, int32_t scale,
                       bool national, bool numbersByRules);
  void SetOCIArgumentType(TOraParamDesc* p, void* arg);
  void DescribeThroughBlock(const std::string& name, TDescribeEntries& entries);
  std::string AttrText(const void* handle, ub4 attribute);
  ub4 AttrNumber(const void* handle, ub4 attribute);
  void* ListParam(void* list, ub4 position);
  void* ParamHandle(void* param, ub4 attribute);
  void Check(sword status);
  // Rows (argument name, type owner, type name) of the argument query.
  struct TArgumentTypeRow {
    std::string ArgumentName, TypeOwner, TypeName;
  };
  std::vector<TArgumentTypeRow> QueryArgumentTypes(const TArgumentQuery& query);

  TOCICommand& command_;
  std::vector<TObjectArgument> objectArguments_;
};

}  // namespace kw
