// The object-type cache of a service context: type descriptors loaded
// once per connection, found by full name or by OID.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/KwBytes.h"

namespace kw {

class TNetServiceContext;
class TNetTypeDescriptor;

// How a new descriptor is loaded: its shape (OID, version, images, names),
// then its members (attribute names and the types they refer to).
class TNetTypeLoader {
 public:
  virtual ~TNetTypeLoader() = default;
  virtual void LoadShape(TNetTypeDescriptor& type);
  virtual void LoadMembers(TNetTypeDescriptor& type);
};

class TNetTypeCache {
 public:
  explicit TNetTypeCache(TNetServiceContext& context) : context_(context) {}
  ~TNetTypeCache();
  // Loading a type may load the types its attributes name: the lock is
  // taken again by the same thread.
  TNetTypeDescriptor* GetTypeByName(const std::string& schema, const std::string& name);
  // With a version (a describe's): a cached type of another version was
  // changed since and is loaded again.
  TNetTypeDescriptor* GetTypeByOID(const TBytes& oid, uint32_t version = 0);
  void Clear();
  size_t Count();
  // The loader (the server's by default); tests give their own.
  void SetLoader(std::unique_ptr<TNetTypeLoader> loader);

 private:
  static std::string FullName(const std::string& schema, const std::string& name);
  void RemoveNames(const TNetTypeDescriptor* type);
  // A changed type leaves the look-ups; its descriptor stays for the values
  // made of it.
  void Retire(TNetTypeDescriptor* type);
  TNetTypeDescriptor* FindByOID(const TBytes& oid) const;
  TNetTypeDescriptor* FindByName(const std::string& fullName) const;
  // Loads a new descriptor, named as asked (empty: by its own name only);
  // a type the cache holds under its OID is answered instead. A failed
  // load leaves no names behind.
  TNetTypeDescriptor* Load(std::unique_ptr<TNetTypeDescriptor> type, const std::string& asked);

  TNetServiceContext& context_;
  std::recursive_mutex lock_;
  std::unique_ptr<TNetTypeLoader> loader_;
  std::vector<std::unique_ptr<TNetTypeDescriptor>> types_;
  std::vector<std::unique_ptr<TNetTypeDescriptor>> retired_;
  std::vector<std::pair<std::string, TNetTypeDescriptor*>> names_;
};

}  // namespace kw
