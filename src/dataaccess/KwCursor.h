// A server cursor that a command, parameter or field can hand on to a
// record set that fetches from it.
#pragma once

#include "memdata/MemData.Shared.h"

namespace kw {

class TKwCursor : public TSharedObject {
 public:
  const char* ClassName() const override { return "TKwCursor"; }
  // True while rows can be fetched from the cursor.
  virtual bool CanFetch() = 0;

 protected:
  ~TKwCursor() override = default;
};

}  // namespace kw
