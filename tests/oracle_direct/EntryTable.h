// The Direct entry points as the data-access layer reaches them: through a
// loaded entry-point table, with the client interface's signatures.
#pragma once

#include <cstddef>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCITypes.h"

namespace kw::test {

namespace fn {
using EnvCreate = sword (*)(void**, ub4, void*, void*, void*, void*, size_t, void**);
using HandleAlloc = sword (*)(const void*, void**, ub4, size_t, void**);
using HandleFree = sword (*)(void*, ub4);
using DescriptorAlloc = sword (*)(const void*, void**, ub4, size_t, void**);
using DescriptorFree = sword (*)(void*, ub4);
using AttrGet = sword (*)(const void*, ub4, void*, ub4*, ub4, void*);
using AttrSet = sword (*)(void*, ub4, void*, ub4, ub4, void*);
using ParamGet = sword (*)(const void*, ub4, void*, void**, ub4);
using ErrorGet = sword (*)(void*, ub4, OraText*, sb4*, OraText*, ub4, ub4);
using ServerAttach = sword (*)(void*, void*, const OraText*, sb4, ub4);
using SessionBegin = sword (*)(void*, void*, void*, ub4, ub4);
using SessionEnd = sword (*)(void*, void*, void*, ub4);
using Trans = sword (*)(void*, void*, ub4);
using StmtPrepare = sword (*)(void*, void*, const OraText*, ub4, ub4, ub4);
using StmtPrepare2 = sword (*)(void*, void**, void*, const OraText*, ub4, const OraText*, ub4, ub4, ub4);
using DirectStmtPrepare = sword (*)(void*, void*, void*, const OraText*, ub4, ub4, ub4);
using StmtExecute = sword (*)(void*, void*, void*, ub4, ub4, const void*, void*, ub4);
using StmtFetch = sword (*)(void*, void*, ub4, ub2, ub4);
using StmtGetNextResult = sword (*)(void*, void*, void**, ub4*, ub4);
using BindByName = sword (*)(void*, void**, void*, const OraText*, sb4, void*, sb4, ub2, void*, ub2*, ub2*, ub4,
                             ub4*, ub4);
using BindByPos = sword (*)(void*, void**, void*, ub4, void*, sb4, ub2, void*, ub2*, ub2*, ub4, ub4*, ub4);
using BindArrayOfStruct = sword (*)(void*, void*, ub4, ub4, ub4, ub4);
using InBind = sb4 (*)(void*, void*, ub4, ub4, void**, ub4*, ub1*, void**);
using OutBind = sb4 (*)(void*, void*, ub4, ub4, void**, ub4**, ub1*, void**, ub2**);
using BindDynamic = sword (*)(void*, void*, void*, InBind, void*, OutBind);
using DefineByPos = sword (*)(void*, void**, void*, ub4, void*, sb4, ub2, void*, ub2*, ub2*, ub4);
using DefineArrayOfStruct = sword (*)(void*, void*, ub4, ub4, ub4, ub4);
using DefineCallback = sb4 (*)(void*, void*, ub4, void**, ub4**, ub1*, void**, ub2**);
using DefineDynamic = sword (*)(void*, void*, void*, DefineCallback);
using DescribeAny = sword (*)(void*, void*, void*, ub4, ub1, ub1, ub1, void*);
using RowidToChar = sword (*)(void*, OraText*, ub2*, void*);
using LobCharSetForm = sword (*)(void*, void*, const void*, ub1*);
using LobGetLength = sword (*)(void*, void*, void*, ub4*);
using LobIsTemporary = sword (*)(void*, void*, void*, int*);
using LobLocatorIsInit = sword (*)(void*, void*, const void*, int*);
using LobCreateTemporary = sword (*)(void*, void*, void*, ub2, ub1, ub1, int, ub2);
using LobFreeTemporary = sword (*)(void*, void*, void*);
using LobRead = sword (*)(void*, void*, void*, ub4*, ub4, void*, ub4, void*, void*, ub2, ub1);
using LobWrite = sword (*)(void*, void*, void*, ub4*, ub4, void*, ub4, ub1, void*, void*, ub2, ub1);
using LobTrim = sword (*)(void*, void*, void*, ub4);
using LobFileOpen = sword (*)(void*, void*, void*, ub1);
using LobFileClose = sword (*)(void*, void*, void*);
using LobFileFlag = sword (*)(void*, void*, void*, int*);
using LobFileGetName = sword (*)(void*, void*, const void*, OraText*, ub2*, OraText*, ub2*);
using LobFileSetName = sword (*)(void*, void*, void**, const OraText*, ub2, const OraText*, ub2);
}  // namespace fn

// A loaded Direct table and calls through it.
struct EntryTable {
  TDirectAPI api{nullptr};
  EntryTable() { api.Load(); }
  template <class F, class... A>
  sword Call(int entry, A... args) {
    return api.Call<F>(entry, args...);
  }
};

}  // namespace kw::test
