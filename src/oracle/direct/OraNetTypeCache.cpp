#include "oracle/direct/OraNetTypeCache.h"

#include <algorithm>

#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {

void TNetTypeLoader::LoadShape(TNetTypeDescriptor& type) { type.LoadShape(); }
void TNetTypeLoader::LoadMembers(TNetTypeDescriptor& type) { type.LoadMembers(); }

TNetTypeCache::~TNetTypeCache() { Clear(); }

std::string TNetTypeCache::FullName(const std::string& schema, const std::string& name) {
  return schema.empty() ? name : schema + "." + name;
}

void TNetTypeCache::SetLoader(std::unique_ptr<TNetTypeLoader> loader) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  loader_ = std::move(loader);
}

TNetTypeDescriptor* TNetTypeCache::FindByOID(const TBytes& oid) const {
  for (const auto& t : types_)
    if (!oid.empty() && t->Oid == oid) return t.get();
  return nullptr;
}

void TNetTypeCache::RemoveNames(const TNetTypeDescriptor* type) {
  names_.erase(std::remove_if(names_.begin(), names_.end(), [&](const auto& n) { return n.second == type; }),
               names_.end());
}

TNetTypeDescriptor* TNetTypeCache::FindByName(const std::string& fullName) const {
  for (const auto& n : names_)
    if (n.first == fullName) return n.second;
  return nullptr;
}

TNetTypeDescriptor* TNetTypeCache::Load(std::unique_ptr<TNetTypeDescriptor> type, const std::string& asked) {
  if (!loader_) loader_ = std::make_unique<TNetTypeLoader>();
  TNetTypeDescriptor* raw = type.get();
  loader_->LoadShape(*raw);
  // The same type under another name (a synonym, no schema given).
  if (TNetTypeDescriptor* same = FindByOID(raw->Oid)) {
    if (!asked.empty()) names_.emplace_back(asked, same);
    return same;
  }
  // Named before its members load: they may refer back to it.
  const std::string own = FullName(raw->Schema, raw->Name);
  // A type replaced since its name was cached (a new OID): the name now
  // finds the new one. The old descriptor stays for the values made of it.
  if (TNetTypeDescriptor* old = FindByName(own)) RemoveNames(old);
  if (!asked.empty() && asked != own) names_.emplace_back(asked, raw);
  names_.emplace_back(own, raw);
  try {
    loader_->LoadMembers(*raw);
  } catch (...) {
    RemoveNames(raw);
    throw;
  }
  types_.push_back(std::move(type));
  return raw;
}

void TNetTypeCache::Retire(TNetTypeDescriptor* type) {
  RemoveNames(type);
  auto it = std::find_if(types_.begin(), types_.end(), [&](const auto& t) { return t.get() == type; });
  if (it == types_.end()) return;
  retired_.push_back(std::move(*it));
  types_.erase(it);
}

TNetTypeDescriptor* TNetTypeCache::GetTypeByOID(const TBytes& oid, uint32_t version) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (TNetTypeDescriptor* found = FindByOID(oid)) {
    if (version == 0 || found->Version == 0 || found->Version == version) return found;
    Retire(found);
  }
  return Load(std::make_unique<TNetTypeDescriptor>(&context_, oid), std::string());
}

TNetTypeDescriptor* TNetTypeCache::GetTypeByName(const std::string& schema, const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string full = FullName(schema, name);
  if (TNetTypeDescriptor* found = FindByName(full)) return found;
  return Load(std::make_unique<TNetTypeDescriptor>(&context_, schema, name), full);
}

void TNetTypeCache::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  names_.clear();
  types_.clear();
  retired_.clear();
}

size_t TNetTypeCache::Count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return types_.size() + retired_.size();
}

}  // namespace kw
