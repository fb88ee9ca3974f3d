#include "dataaccess/KwAlerter.h"

#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwPropCodes.h"

namespace kw {

bool TKwAlerter::SetProp(int32_t prop, const Variant&) {
  if (prop == prAutoCommit) return true;
  KW_UNKNOWN_PROP(prop);
}

bool TKwAlerter::GetProp(int32_t prop, Variant&) { KW_UNKNOWN_PROP(prop); }

}  // namespace kw
