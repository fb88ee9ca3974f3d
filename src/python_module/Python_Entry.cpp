// The module's entry point: the interpreter calls it on `import oracle`.
#include "python_module/Python_Module.h"

// The only symbol the shared object exports.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit_oracle() {
  return kw::TPythonModuleType::Start(&kw::TPythonOracleModuleType::Create);
}
