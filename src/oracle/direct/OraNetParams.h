// Parameters of Direct-mode statements: binds, defines and described
// columns, and the ROWID descriptor with its text forms.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwBytes.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetValueStore.h"

namespace kw {

class TNetObjectInstance;
class TNetTypeDescriptor;

// Piecewise callbacks of the client interface.
using TNetInBindCallback = int32_t (*)(void* context, void* bind, uint32_t iteration, uint32_t index, void** buffer,
                                       uint32_t* length, uint8_t* piece, void** indicator);
using TNetOutBindCallback = int32_t (*)(void* context, void* bind, uint32_t iteration, uint32_t index, void** buffer,
                                        uint32_t** length, uint8_t* piece, void** indicator, uint16_t** returnCode);
using TNetDefineCallback = int32_t (*)(void* context, void* define, uint32_t iteration, void** buffer,
                                       uint32_t** length, uint8_t* piece, void** indicator, uint16_t** returnCode);

class TNetParam : public TNetHandle {
 public:
  explicit TNetParam(TNetHandle* owner) : TNetHandle(owner) {}
  int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) override;
  int32_t AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) override;
  // Binds, defines and columns belong to their statement.
  bool FreedByCaller() const override { return false; }
  // The strides of arrays of structures (binds and defines).
  int32_t SetArrayOfStruct(uint32_t valueSkip, uint32_t indicatorSkip, uint32_t lengthSkip,
                           uint32_t returnCodeSkip = sizeof(uint16_t));

  std::string Name;
  uint16_t DataType = 0;
  uint32_t DataSize = 0;
  uint16_t CharLength = 0;
  uint16_t CharLengthSemantics = 0;
  uint16_t Precision = 0;
  int8_t Scale = 0;
  uint16_t FsPrecision = 0;
  uint8_t Nullable = 0;
  void* Value = nullptr;
  uint32_t ValueSize = 0;
  int16_t* Indicator = nullptr;
  uint16_t* Length = nullptr;
  uint32_t ValueSkip = 0, IndicatorSkip = 0, LengthSkip = 0;
  // Column-level return codes (0, 1405 NULL, 1406 truncated), when asked for.
  uint16_t* ReturnCode = nullptr;
  uint32_t ReturnCodeSkip = sizeof(uint16_t);
  void* InContext = nullptr;
  TNetInBindCallback InCallback = nullptr;
  void* OutContext = nullptr;
  void* OutCallback = nullptr;
  uint32_t MaxArrayElements = 0;
  uint32_t* CurrentElements = nullptr;
  uint16_t CharsetId = 0;
  uint8_t CharsetForm = 0;
  uint16_t LobPrefetchFlag = 0;
  uint32_t LobPrefetchSize = 0;
  TBytes TypeOid;
  // Objects: the type (binds and defines; a described column once asked
  // for it), held by the service context's type cache.
  TNetTypeDescriptor* ObjectType = nullptr;
  // Object binds: where the caller keeps its instance handles, one a row.
  void** InstanceHandles = nullptr;
  // What a described column of a named type carries besides its OID.
  uint32_t TypeVersion = 0;
  std::string TypeSchema, TypeName;
};

class TNetBindParam : public TNetParam {
 public:
  using TNetParam::TNetParam;
  // A bind of a SQL statement whose name occurs more than once is one
  // parameter per occurrence: what is set on the first (the handle a bind
  // by name gives) goes to every occurrence.
  int32_t AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) override;
  int32_t SetArrayOfStruct(uint32_t valueSkip, uint32_t indicatorSkip, uint32_t lengthSkip,
                           uint32_t returnCodeSkip = sizeof(uint16_t));
  int32_t SetDynamicCallbacks(void* inContext, TNetInBindCallback in, void* outContext, TNetOutBindCallback out);

  // The next occurrence of the same name (SQL statements only), or nullptr.
  TNetBindParam* NextSameName = nullptr;
  // Position in the statement's list of all binds.
  uint32_t Index = 0;
};

class TNetDefineParam : public TNetParam {
 public:
  using TNetParam::TNetParam;
  int32_t AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) override;
  int32_t SetDynamicCallback(void* context, TNetDefineCallback callback);

  // Values go into Store and each row's place gets their address
  // (kAttrPackedValues), into the caller's room when Store has an owner
  // (kAttrPackedOwner); a define made again is plain.
  bool Packed = false;
  TNetValueStore Store;
};

// One column of a select list (parameter descriptor 53).
class TNetColumnParam : public TNetParam {
 public:
  using TNetParam::TNetParam;
  // A column of a named type also answers its type: names, type code and
  // the type descriptor, loaded once per connection on first use.
  int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) override;
  // The column's type descriptor through the type cache of the statement's
  // service context; nullptr for a column of no named type.
  TNetTypeDescriptor* LoadObjectType();
};

// Descriptor 54: a ROWID, as its 13-byte image or universal ROWID bytes
// (without their leading 2, with a trailing 0).
class TNetRowid : public TNetDescriptor {
 public:
  using TNetDescriptor::TNetDescriptor;
  // The image: its size, and its first byte for a physical ROWID; a
  // universal ROWID's bytes begin with their own kind.
  static constexpr size_t kImageSize = 13;
  static constexpr uint8_t kPhysicalKind = 1;
  static constexpr uint8_t kUniversalKind = 2;
  TBytes Image = TBytes(kImageSize, 0);
  TBytes Universal;

  // Base-64 digits of the bits of count bytes, the first group holding the
  // first byte's top 8 - startShift bits.
  static std::string EncodeBase64Digits(const uint8_t* bytes, size_t count, int startShift);
  // 18 characters, or BBBBBBBB.RRRR.FFFF for object number 0.
  static std::string ToText(const uint8_t* image13);
  static std::string UniversalToText(const uint8_t* bytes, size_t count);
  std::string DescriptorToText() const;
};

}  // namespace kw
