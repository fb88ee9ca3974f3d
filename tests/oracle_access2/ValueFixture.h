// Environments for the value objects: none (the system's own codecs) and
// the Direct-mode home's, 8-bit and UTF-16, whose value functions are the
// client-interface entry points Direct mode implements.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/KwFormatSettings.h"
#include "oracle/client/OraCall.h"
#include "oracle/direct/OraNetEntries.h"

namespace kw::test {

enum class EnvKind { None, Direct, DirectUnicode };

inline std::string EnvKindName(const ::testing::TestParamInfo<EnvKind>& info) {
  switch (info.param) {
    case EnvKind::None:
      return "Native";
    case EnvKind::Direct:
      return "Direct";
    default:
      return "DirectUnicode";
  }
}

inline TOCIEnvironment* DirectEnvironment(bool unicode) {
  RegisterDirectEntryPoints();
  TOCIEnvironment* env = OracleHomes().GetDirectHome()->AllocEnvironment(false, unicode, 0);
  if (!env->Initialized()) env->Init();
  return env;
}

class ValueEnvTest : public ::testing::TestWithParam<EnvKind> {
 protected:
  TOCIEnvironment* Env() {
    switch (GetParam()) {
      case EnvKind::None:
        return nullptr;
      case EnvKind::Direct:
        return DirectEnvironment(false);
      default:
        return DirectEnvironment(true);
    }
  }
};

// Changes the process's separators for one test.
class SeparatorsGuard {
 public:
  SeparatorsGuard(char decimal, char thousand) : saved_(DefaultFormatSettings()) {
    DefaultFormatSettings().DecimalSeparator = decimal;
    DefaultFormatSettings().ThousandSeparator = thousand;
  }
  ~SeparatorsGuard() { DefaultFormatSettings() = saved_; }

 private:
  TFormatSettings saved_;
};

}  // namespace kw::test
