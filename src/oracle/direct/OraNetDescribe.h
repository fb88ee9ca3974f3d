// The describe handle (handle type 7) and the tree it holds: the described
// object as a describe parameter, with lists of columns, arguments or
// subprograms, read from the reply of TTC function 119.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw {

class TNetServiceContext;
class TNetTtc;
class TNetDescribeList;

// One described element (parameter descriptor 53 of a describe): an
// object, a column, an argument, a subprogram.
class TNetDescribeParam : public TNetHandle {
 public:
  TNetDescribeParam(TNetHandle* owner, uint8_t kind, uint8_t levelFlag);
  ~TNetDescribeParam() override;
  int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) override;
  bool FreedByCaller() const override { return false; }

  // The sub-list (columns, arguments or subprograms), made empty on demand.
  TNetDescribeList& SubList();

  uint8_t Kind;       // OCI_PTYPE_*
  uint8_t LevelFlag;  // procedures and functions: a package's subprogram
  std::unique_ptr<TNetDescribeList> List;
  std::string Owner, Name, SchemaName, TypeName, ExtraName;
  TBytes ObjectId;
  uint16_t DataType = 0;
  uint32_t DataSize = 0;
  uint16_t Precision = 0;
  uint8_t Scale = 0;
  uint16_t CharsetId = 0;
  uint8_t CharsetForm = 0;
  uint8_t Mode = 0;
  uint8_t HasDefault = 0;
};

// A list of describe parameters (OCI_PTYPE_LIST).
class TNetDescribeList : public TNetHandle {
 public:
  explicit TNetDescribeList(TNetHandle* owner) : TNetHandle(owner) {}
  int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) override;
  int32_t ParamGet(TNetErrorHandle* error, void** param, uint32_t position) override;
  bool FreedByCaller() const override { return false; }
  // Elements, less a leading one of kind 0 (a function's return slot of a
  // procedure), as attributes 102 and 121 count them.
  uint16_t Count() const;

  uint8_t ListType = 0;  // OCI_LTYPE_*
  std::vector<std::unique_ptr<TNetDescribeParam>> Elements;
};

class TNetTypeDescriptor;

// A type name as describe takes it: split at "." and "@" outside double
// quotes, the last two parts before an "@" are schema and name (the part
// after "@" is ignored); a quoted part loses its quotes and keeps its case,
// any other part is upper-cased. A single part is a name without schema.
void SplitTypeName(const std::string& text, std::string& schema, std::string& name);

class TNetDescribeHandle : public TNetHandle {
 public:
  explicit TNetDescribeHandle(TNetHandle* owner) : TNetHandle(owner) {}
  ~TNetDescribeHandle() override;
  int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) override;
  int32_t AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) override;

  // Function 119 for a named object: the status.
  int32_t DescribeObject(TNetServiceContext& context, const std::string& name, uint8_t objectType,
                         TNetErrorHandle* error);
  // An object type by name, from the context's type cache (loaded when
  // not cached): the status.
  int32_t DescribeType(TNetServiceContext& context, const std::string& name, TNetErrorHandle* error);
  // An object type given by its descriptor, which stays the cache's.
  void SetType(TNetTypeDescriptor* type);
  // The described type, or nullptr (none, or no longer alive).
  TNetTypeDescriptor* Type() const;
  // Replaces the described element (the reply's reader).
  void SetElement(std::unique_ptr<TNetDescribeParam> element);
  TNetDescribeParam* Element() const { return element_.get(); }

 private:
  TNetTypeDescriptor* type_ = nullptr;  // not owned
  std::unique_ptr<TNetDescribeParam> element_;
};

// Reads the elements and lists of a function-119 reply.
class TNetDescribeReader {
 public:
  TNetDescribeReader(TNetServiceContext& context, TNetTtc& r);
  // An optional element (ub2 marker 0 or 1); nullptr for none.
  std::unique_ptr<TNetDescribeParam> ReadOptionalElement(TNetHandle* owner);

 private:
  std::unique_ptr<TNetDescribeParam> ReadElement(TNetHandle* owner);
  std::unique_ptr<TNetDescribeList> ReadOptionalList(TNetHandle* owner);
  std::unique_ptr<TNetDescribeList> ReadList(TNetHandle* owner);
  // A list flag (ub1) and, when set, an optional list.
  std::unique_ptr<TNetDescribeList> ReadListFlag(TNetHandle* owner);
  // The body of an element by its kind's field list.
  void ReadBody(TNetDescribeParam& p);
  std::string ReadText();

  TNetServiceContext& context_;
  TNetTtc& r_;
  int depth_ = 0;
};

}  // namespace kw
