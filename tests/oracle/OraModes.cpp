#include <gtest/gtest.h>

#include <dlfcn.h>

#include "OraModes.h"
#include "StandInOci.h"
#include "oracle/client/OraCall.h"
#include "oracle/direct/OraNetEntries.h"

namespace kw::test {

namespace {

// Direct mode's entry points are installed as the module installs them.
const bool kDirectRegistered = (RegisterDirectEntryPoints(), true);

}  // namespace

std::vector<OraMode> AllModes() {
  std::vector<OraMode> modes{{"Direct", true, "", 9200}};
#ifdef KW_OCI_STANDIN19
  modes.push_back({"OCI19", false, KW_OCI_STANDIN19, 19300});
#endif
#ifdef KW_OCI_STANDIN11
  modes.push_back({"OCI11", false, KW_OCI_STANDIN11, 11204});
#endif
#ifdef KW_OCI_STANDIN8
  modes.push_back({"OCI8", false, KW_OCI_STANDIN8, 8000});
#endif
  return modes;
}

void ApplyMode(const OraMode& mode, TOCIConnection& connection) {
  if (mode.Direct) {
    connection.SetProp(prDirect, Variant(true));
    return;
  }
  TOracleHomes& homes = OracleHomes();
  if (!homes.FindHome(mode.Name)) homes.AddHome(mode.Name, mode.Library, "");
  connection.SetProp(prHomeName, Variant(mode.Name));
}

std::string OraHandleReport::Text() const {
  return "handles " + std::to_string(Handles) + ", descriptors " + std::to_string(Descriptors) + ", sessions " +
         std::to_string(Sessions) + ", attachments " + std::to_string(Attachments) + " (" + ByType + ")";
}

OraHandleReport LeftOverHandles(const OraMode& mode) {
  OraHandleReport r;
  if (mode.Direct) return r;
  void* lib = dlopen(mode.Library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return r;
  auto counts = reinterpret_cast<StandInCountsFn>(dlsym(lib, "standin_counts"));
  StandInCounts c{};
  counts(&c);
  dlclose(lib);
  // Environments stay pooled with their error handles (the environment's
  // own and the one of each service context that used it is freed).
  for (int type = 3; type < 16; ++type) r.Handles += c.liveHandles[type];
  r.Handles += c.liveHandles[2] - c.liveHandles[1];
  for (int type = 1; type < 16; ++type)
    if (c.liveHandles[type]) r.ByType += " type " + std::to_string(type) + ": " + std::to_string(c.liveHandles[type]);
  r.Descriptors = c.liveDescriptors;
  r.Sessions = c.sessions;
  r.Attachments = c.attachments;
  return r;
}

std::string ModeName(const testing::TestParamInfo<OraMode>& info) { return info.param.Name; }

}  // namespace kw::test
