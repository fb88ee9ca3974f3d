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

class TProcDescriber {
 public:
  explicit TProcDescriber(TOCICommand& command);

  void DescribeWithPackage(const std::string& name, int32_t overload);
  void DescribeWithOCI(const std::string& name, int32_t overload);

  // Position of c outside double quotes, from `from` on.
  static size_t QuotedAwareFind(const std::string& text, char c, size_t from = 0);

 private:
  TOraParamDesc* NewParam(const std::string& argumentName, uint32_t position, ub1 mode, bool hasDefault);
  void SetArgumentType(TOraParamDesc* p, uint16_t code, int32_t length, int32_t precision, int32_t scale,
                       bool national, bool numbersByRules);
  void SetOCIArgumentType(TOraParamDesc* p, void* arg);
  void DescribeThroughBlock(const std::string& name, std::vector<ub2>& overloads, std::vector<ub2>& positions,
                            std::vector<ub2>& levels, std::vector<OraText>& names, std::vector<ub2>& nameLengths,
                            std::vector<ub2>& types, std::vector<ub1>& defaults, std::vector<ub1>& modes,
                            std::vector<ub4>& lengths, std::vector<sb2>& precisions, std::vector<sb2>& scales,
                            std::vector<ub1>& radixes, std::vector<ub4>& spares, ub4& count);
  std::string AttrText(const void* handle, ub4 attribute);
  ub4 AttrNumber(const void* handle, ub4 attribute);
  void* ListParam(void* list, ub4 position);
  void* ParamHandle(void* param, ub4 attribute);
  void Check(sword status);

  TOCICommand& command_;
};

}  // namespace kw
