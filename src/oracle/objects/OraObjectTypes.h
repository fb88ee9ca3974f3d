// The process-wide registry of live object-type descriptors: one per
// (service context, normalised name).
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kw {

class TOCISvcCtx;
class TOraType;

// The name as registry look-ups compare it (the Oracle SQL-information
// normalisation).
std::string NormalizeTypeName(const std::string& typeName);

class TObjectTypes {
 public:
  // The registered descriptor of that service context with that name, or
  // nullptr; the caller gets no reference.
  TOraType* FindType(TOCISvcCtx* svcCtx, const std::string& typeName);
  // A disconnect of the service context: with keepOCIData the descriptors
  // stay described and are re-attached on next use; otherwise they are
  // invalidated and those nothing else holds are destroyed.
  void ClearTypes(TOCISvcCtx* svcCtx, bool keepOCIData);
  size_t Count();
  // A descriptor that no longer describes its type (the type was replaced):
  // look-ups stop finding it; those holding it keep it.
  void Forget(TOraType* type);
  // "SCHEMA.NAME" of the type behind a type descriptor of the service
  // context: a registered descriptor's name, else described by pointer.
  std::string GetTypeName(TOCISvcCtx* svcCtx, void* tdo);
  // The schema and name the server gives the type behind a type
  // descriptor, described by pointer (no registry look-up, no quotes).
  static void DescribeTypeName(TOCISvcCtx* svcCtx, void* tdo, std::string& schema, std::string& name);

 private:
  friend class TOraType;
  void Add(TOraType* type);
  void Remove(TOraType* type);

  std::recursive_mutex lock_;
  std::vector<TOraType*> types_;  // no references held
  std::vector<TOraType*> forgotten_;  // out of look-ups, still live
};

TObjectTypes& ObjectTypes();

}  // namespace kw
