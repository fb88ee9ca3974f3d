// The module's entry point: the interpreter calls it on `import oracle`.
#include "oracle/direct/OraNetEntries.h"
#include "python_module/Python_Module.h"

// The only symbol the shared object exports. Direct mode's entry points
// are installed first, so that connections with Direct=True find them.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit_oracle() {
  kw::RegisterDirectEntryPoints();
  return kw::TPythonModuleType::Start(&kw::TPythonOracleModuleType::Create);
}
