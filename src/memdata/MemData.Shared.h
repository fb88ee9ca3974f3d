// Reference-counted shared values held by records (blobs, variant objects,
// object types, provider values).
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace kw {

class TSharedObject {
 public:
  TSharedObject() = default;
  TSharedObject(const TSharedObject&) = delete;
  TSharedObject& operator=(const TSharedObject&) = delete;

  // The class name used in diagnostics ("TBlob.Free RefCount = 0").
  virtual const char* ClassName() const { return "TSharedObject"; }
  // Lets go of server resources while the object lives on.
  virtual void Disconnect() {}

  TSharedObject* AddRef() {
    refCount_.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  // Drops one reference; the last one destroys the object. Releasing an
  // object whose count is already 0 is an internal error.
  void Release();
  int32_t RefCount() const { return refCount_.load(std::memory_order_relaxed); }

  // The identity handle a record slot stores: the object itself.
  void* GetHandle() { return static_cast<void*>(this); }

  // Set when a variant carries the object (see SharedObjectToVariant).
  void MarkCarriedByVariant() { carried_ = true; }
  bool CarriedByVariant() const { return carried_; }

 protected:
  virtual ~TSharedObject();

 private:
  std::atomic<int32_t> refCount_{1};
  bool carried_ = false;
};

// Removes an object from the set of objects carried by variants.
void ForgetCarriedSharedObject(const TSharedObject* obj);

// Release that accepts nullptr (the design's Free on a nil object).
inline void ReleaseShared(TSharedObject* obj) {
  if (obj) obj->Release();
}

// Raises "Invalid SharedObject" when the object's count is 0.
void CheckSharedObjectAlive(const TSharedObject* obj);

// Smart pointer holding one reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Adopts a reference the caller already owns (a new object).
  static Ref Adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Takes an additional reference.
  static Ref Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

template <class T, class... A>
Ref<T> MakeRef(A&&... a) {
  return Ref<T>::Adopt(new T(std::forward<A>(a)...));
}

}  // namespace kw
