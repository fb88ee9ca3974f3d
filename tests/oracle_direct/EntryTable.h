// The Direct entry points as the data-access layer reaches them: through a
// loaded entry-point table, each with the signature its id is paired with.
#pragma once

#include <cstddef>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"

namespace kw::test {

// A loaded Direct table and calls through it.
struct EntryTable {
  TDirectAPI api{nullptr};
  EntryTable() { api.Load(); }
  template <oci8::TEntry Id, class... A>
  sword Call(A... args) {
    return api.Call<Id>(args...);
  }
};

}  // namespace kw::test
