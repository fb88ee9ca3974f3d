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

TNetTypeDescriptor* TNetTypeCache::GetTypeByOID(const TBytes& oid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (TNetTypeDescriptor* found = FindByOID(oid)) return found;
  if (!loader_) loader_ = std::make_unique<TNetTypeLoader>();
  auto type = std::make_unique<TNetTypeDescriptor>(&context_, oid);
  TNetTypeDescriptor* raw = type.get();
  try {
    loader_->LoadShape(*raw);
    names_.emplace_back(FullName(raw->Schema, raw->Name), raw);
    loader_->LoadMembers(*raw);
  } catch (...) {
    RemoveNames(raw);
    throw;
  }
  types_.push_back(std::move(type));
  return raw;
}

TNetTypeDescriptor* TNetTypeCache::GetTypeByName(const std::string& schema, const std::string& name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string full = FullName(schema, name);
  for (const auto& n : names_)
    if (n.first == full) return n.second;
  if (!loader_) loader_ = std::make_unique<TNetTypeLoader>();
  auto type = std::make_unique<TNetTypeDescriptor>(&context_, schema, name);
  TNetTypeDescriptor* raw = type.get();
  loader_->LoadShape(*raw);
  // The same type under another name (a synonym, no schema given).
  if (TNetTypeDescriptor* same = FindByOID(raw->Oid)) {
    names_.emplace_back(full, same);
    return same;
  }
  names_.emplace_back(full, raw);
  const std::string own = FullName(raw->Schema, raw->Name);
  if (own != full) names_.emplace_back(own, raw);
  try {
    loader_->LoadMembers(*raw);
  } catch (...) {
    RemoveNames(raw);
    throw;
  }
  types_.push_back(std::move(type));
  return raw;
}

void TNetTypeCache::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  names_.clear();
  types_.clear();
}

size_t TNetTypeCache::Count() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return types_.size();
}

}  // namespace kw
