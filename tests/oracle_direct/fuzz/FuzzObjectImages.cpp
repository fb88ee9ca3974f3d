// libFuzzer target: arbitrary bytes as a pickled image from the server.
// The first byte picks the type the image is read into (low bits) and
// whether the session speaks a newer TTC level (0x80); 0xFF makes the rest
// a type image instead. A value that reads is written back and read again.
// Any error must be the module's own; a foreign exception aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "ObjectImageTypes.h"
#include "base/KwErrors.h"
#include "oracle/client/OraOCINames.h"

using namespace kw;
using namespace kw::fuzz;

namespace {

constexpr uint8_t kTypeImageMode = 0xFF;
constexpr uint8_t kNewerLevelBit = 0x80;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "foreign error: %s\n", what);
  std::abort();
}

void ReadImage(TNetTypeDescriptor& type, const TBytes& image) {
  std::unique_ptr<TNetObjectInstance> instance = type.CreateInstance(pickle::kDefaultDuration);
  if (!instance) return;
  type.Unpickle(image, *instance);
  // What was read writes and reads again.
  const TBytes again = type.Pickle(*instance);
  std::unique_ptr<TNetObjectInstance> back = type.CreateInstance(pickle::kDefaultDuration);
  type.Unpickle(again, *back);
}

void ReadTypeImage(TImageTypes& world, const TBytes& image) {
  TNetTypeDescriptor type(&world.World.ctx, "SCOTT", "FUZZ");
  type.ParseTypeImage(image);
  type.ComputeLayout();
  std::unique_ptr<TNetObjectInstance> instance = type.CreateInstance(pickle::kDefaultDuration);
  if (instance) type.Pickle(*instance);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TImageTypes* world = new TImageTypes();
  if (size < 1) return 0;
  const TBytes rest(data + 1, data + size);
  try {
    if (data[0] == kTypeImageMode) {
      ReadTypeImage(*world, rest);
    } else {
      world->World.ctx.TtcLevel = (data[0] & kNewerLevelBit) != 0 ? ttc::level122Ext1 : 0;
      ReadImage(*world->Types[(data[0] & ~kNewerLevelBit) % itCount], rest);
    }
  } catch (const kw::Exception&) {
  } catch (const std::bad_alloc&) {
    Fail("out of memory");
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  return 0;
}
