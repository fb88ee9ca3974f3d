/*
 * Gives Python code the settings of the session pools as attributes of connection_pool and of
 * connection_pool[i]. Both kinds of object share the accessors PoolGet and PoolSet: Target turns
 * the Python object into an implementing object and a pool id, and GetPool finds that pool's
 * settings, making them with defaults on first use. A settings object stores no values itself,
 * only its id and a counted reference to the pooling record, so two objects for one id show the
 * same numbers. The values live in the TPythonConnectionPooling that the pooling record owns.
 */
#include "python_module/Python_ConnectionPool.h"

#include <climits>
#include <cstddef>

#include "base/KwErrors.h"
#include "python_module/Python_Consts.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSInvalidParamType = "invalid param type";
constexpr const char* kSInvalidPoolSize = "Invalid pool size";
constexpr const char* kSInvalidValue = "Invalid value";
constexpr const char* kSInvalidLifetime = "Invalid connection lifetime";
constexpr const char* kSNoPooling = "the connection_pool object has no pooling object";

enum TPoolAttribute : int { paMinSize, paMaxSize, paLifetime, paValidate, paEnabled };

// The attribute number itself travels in the closure pointer, which is never dereferenced.
// paMinSize is 0 and so becomes a null closure, which is a valid value here.
void* Closure(TPoolAttribute a) { return reinterpret_cast<void*>(static_cast<intptr_t>(a)); }
TPoolAttribute AttributeOf(void* closure) { return static_cast<TPoolAttribute>(reinterpret_cast<intptr_t>(closure)); }

// Also False when there is no module instance or pooling type. Subclasses of the pooling type
// pass; Target relies on the answer to choose the record layout it casts to.
bool IsPoolingRecord(PyObject* self) {
  TPythonModuleType* module = TPythonModuleType::Instance();
  return module && module->PoolingType() && PyObject_TypeCheck(self, module->PoolingType()->TypeObject());
}

// The pooling object and pool id an attribute of self acts on.
TPythonConnectionPooling* Target(PyObject* self, long long& id) {
  if (IsPoolingRecord(self)) {
    auto* r = reinterpret_cast<TPythonConnectionPoolingRecord*>(self);
    id = r->poolId;
    return r->impl;
  }
  auto* r = reinterpret_cast<TPythonConnectionPoolRecord*>(self);
  id = r->poolId;
  return r->pooling ? TPythonConnectionPoolingType::Pooling(r->pooling) : nullptr;
}

// For example, 4294967301 (2^32 + 5) gives 5 and so shares its settings with pool 5, while the id
// attribute still shows the full number.
int32_t PoolIdOf(long long id) {
  // Pool ids are 32-bit; a larger index wraps like the record's C long did.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(id)));
}

PyObject* PoolGet(PyObject* self, void* closure) {
  long long id = 0;
  TPythonConnectionPooling* pooling = Target(self, id);
  if (!pooling) {
    ModuleErrorHandler().RaiseError("InterfaceError", kSNoPooling);
    return nullptr;
  }
  // GetPool allocates when the pool is new, and a C++ exception must not pass into the
  // interpreter's C code, so the lookup runs inside GuardedCall.
  return GuardedCall<PyObject*>(ModuleErrorHandler(), "OperationalError", nullptr, [&]() -> PyObject* {
    TPythonConnectionPool& pool = pooling->GetPool(PoolIdOf(id));
    switch (AttributeOf(closure)) {
      case paMinSize:
        return PyLong_FromLong(pool.MinPoolSize());
      case paMaxSize:
        return PyLong_FromLong(pool.MaxPoolSize());
      case paLifetime:
        return PyLong_FromLong(pool.ConnectionLifeTime());
      case paValidate:
        return PyBool_FromLong(pool.Validate());
      case paEnabled:
        return PyBool_FromLong(pooling->Enabled());
    }
    Py_RETURN_NONE;
  });
}

int PoolSet(PyObject* self, PyObject* value, void* closure) {
  long long id = 0;
  TPythonConnectionPooling* pooling = Target(self, id);
  if (!pooling) {
    ModuleErrorHandler().RaiseError("InterfaceError", kSNoPooling);
    return -1;
  }
  const TPoolAttribute attribute = AttributeOf(closure);
  const bool wantsBool = attribute == paValidate || attribute == paEnabled;
  const TPythonType kind = GetObjectKind(value);
  // The kinds must match, with no conversion between them: validate and enabled take ptBool, the
  // three numbers take ptLong. Python passes a null value when an attribute is deleted, and that
  // is refused too.
  if (!value || kind != (wantsBool ? ptBool : ptLong)) {
    ModuleErrorHandler().RaiseError("ProgrammingError", kSInvalidParamType);
    return -1;
  }
  return GuardedCall<int>(ModuleErrorHandler(), "OperationalError", -1, [&]() -> int {
    TPythonConnectionPool& pool = pooling->GetPool(PoolIdOf(id));
    if (wantsBool) {
      const bool on = value == Py_True;
      // The enabled switch belongs to the whole pooling object, while validate belongs to the pool
      // found above.
      if (attribute == paEnabled)
        pooling->SetEnabled(on);
      else
        pool.SetValidate(on);
      return 0;
    }
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
    // Overflow is reported through the flag with no Python error set, so this test catches only
    // other conversion failures.
    if (n == -1 && PyErr_Occurred()) throw EPythonError();
    // For example, 2147483648 is one above INT32_MAX, so it becomes -1 and the setter throws its
    // own message instead of storing a wrapped number.
    if (overflow != 0 || n > INT32_MAX || n < INT32_MIN) n = -1;  // out of range: refused as negative
    const int32_t v = static_cast<int32_t>(n);
    if (attribute == paMinSize)
      pool.SetMinPoolSize(v);
    else if (attribute == paMaxSize)
      pool.SetMaxPoolSize(v);
    else
      pool.SetConnectionLifeTime(v);
    return 0;
  });
}

void SettingsDealloc(PyObject* self) {
  Py_CLEAR(reinterpret_cast<TPythonConnectionPoolRecord*>(self)->pooling);
  Py_TYPE(self)->tp_free(self);
}

PyObject* SettingsRepr(PyObject* self) {
  long long id = 0;
  TPythonConnectionPooling* pooling = Target(self, id);
  if (!pooling) return PyUnicode_FromFormat("<connection_pool object at %p>", self);
  TPythonConnectionPool& pool = pooling->GetPool(PoolIdOf(id));
  return PyUnicode_FromFormat("<connection_pool object at %p; size = %d, max_connections = %d, lifetime = %d>", self,
                              pool.MinPoolSize(), pool.MaxPoolSize(), pool.ConnectionLifeTime());
}

PyObject* PoolingNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  auto* r = reinterpret_cast<TPythonConnectionPoolingRecord*>(self);
  r->poolId = TPythonConnectionPooling::kDefaultPoolId;
  r->impl = new (std::nothrow) TPythonConnectionPooling();
  if (!r->impl) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  r->impl->SetPythonObject(self);
  return self;
}

// The record owns the implementing object and with it the pools' settings. Each settings object
// holds a reference to this record, so this cannot run while one of them is alive.
void PoolingDealloc(PyObject* self) {
  auto* r = reinterpret_cast<TPythonConnectionPoolingRecord*>(self);
  delete r->impl;
  r->impl = nullptr;
  Py_TYPE(self)->tp_free(self);
}

PyObject* PoolingRepr(PyObject* self) {
  auto* r = reinterpret_cast<TPythonConnectionPoolingRecord*>(self);
  TPythonConnectionPool& pool = r->impl->GetPool(TPythonConnectionPooling::kDefaultPoolId);
  return PyUnicode_FromFormat(
      "<connection_pool object at %p; enabled=%s, size = %d, max_connections = %d, lifetime = %d, validate = %s>",
      self, r->impl->Enabled() ? "True" : "False", pool.MinPoolSize(), pool.MaxPoolSize(), pool.ConnectionLifeTime(),
      pool.Validate() ? "True" : "False");
}

// Makes a new settings object at each access without touching the pool list; the pool itself
// appears at the first attribute access or repr.
PyObject* PoolingItem(PyObject* self, Py_ssize_t index) {
  TPythonModuleType* module = TPythonModuleType::Instance();
  return GuardedCall<PyObject*>(ModuleErrorHandler(), "OperationalError", nullptr,
                                [&] { return module->PoolType()->NewSettings(self, index); });
}

// Item access accepts every pool id, so iterating would never end.
PyObject* PoolingIter(PyObject*) {
  PyErr_SetString(PyExc_TypeError, "connection_pool is not iterable; use connection_pool[pool_id]");
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- settings

void TPythonConnectionPool::SetMinPoolSize(int32_t value) {
  // The equality test can come before the range test because a stored size is never negative: the
  // fields start at 0, 100 and 0, and each setter refuses anything below zero.
  if (value == minPoolSize_) return;
  if (value < 0) throw Exception(kSInvalidPoolSize);
  minPoolSize_ = value;
}

void TPythonConnectionPool::SetMaxPoolSize(int32_t value) {
  if (value == maxPoolSize_) return;
  if (value < 0) throw Exception(kSInvalidValue);
  maxPoolSize_ = value;
}

void TPythonConnectionPool::SetConnectionLifeTime(int32_t value) {
  if (value == connectionLifeTime_) return;
  if (value < 0) throw Exception(kSInvalidLifetime);
  connectionLifeTime_ = value;
}

TPythonConnectionPooling::TPythonConnectionPooling() { AddPool(kDefaultPoolId, 0, 100, 0, false); }

TPythonConnectionPool* TPythonConnectionPooling::FindPool(int32_t id) {
  for (auto& p : pools_)
    if (p->Id() == id) return p.get();
  return nullptr;
}

// The reference stays valid while pools_ grows, because the vector holds pointers to separately
// allocated pools.
TPythonConnectionPool& TPythonConnectionPooling::GetPool(int32_t id) {
  if (TPythonConnectionPool* p = FindPool(id)) return *p;
  return AddPool(id, 0, 100, 0, false);
}

// Does not look for an existing id: FindPool returns the first match, so a second pool with the
// same id would never be found. The setters run before push_back, so a negative value throws and
// leaves the list as it was.
TPythonConnectionPool& TPythonConnectionPooling::AddPool(int32_t id, int32_t minSize, int32_t maxSize,
                                                         int32_t lifetime, bool validate) {
  auto pool = std::make_unique<TPythonConnectionPool>(id);
  pool->SetMinPoolSize(minSize);
  pool->SetMaxPoolSize(maxSize);
  pool->SetConnectionLifeTime(lifetime);
  pool->SetValidate(validate);
  pools_.push_back(std::move(pool));
  return *pools_.back();
}

// ---------------------------------------------------------------- types

PyObject* TPythonConnectionPoolType::NewSettings(PyObject* pooling, long long id) const {
  PyObject* self = TypeObject()->tp_alloc(TypeObject(), 0);
  if (!self) throw EPythonError();
  auto* r = reinterpret_cast<TPythonConnectionPoolRecord*>(self);
  r->poolId = id;
  // This reference keeps alive the record whose impl Target reaches later; SettingsDealloc drops
  // it.
  r->pooling = PyNewRef(pooling);
  return self;
}

void TPythonConnectionPoolType::RegisterCommon() {
  AddMember("id", T_LONGLONG, offsetof(TPythonConnectionPoolRecord, poolId), READONLY,
            DocString(dsConnectionPoolPoolId));
  AddGetSet("min_size", PoolGet, PoolSet, DocString(dsConnectionPoolMinSize), Closure(paMinSize));
  AddGetSet("max_size", PoolGet, PoolSet, DocString(dsConnectionPoolMaxSize), Closure(paMaxSize));
  AddGetSet("lifetime", PoolGet, PoolSet, DocString(dsConnectionPoolLifetime), Closure(paLifetime));
  AddGetSet("validate", PoolGet, PoolSet, DocString(dsConnectionPoolValidate), Closure(paValidate));
}

void TPythonConnectionPoolType::Register() {
  RegisterCommon();
  SetTypeInfo("connection_pool", sizeof(TPythonConnectionPoolRecord), DocString(dsConnectionPool));
  PyTypeObject* t = TypeObject();
  t->tp_new = nullptr;  // made only by item access of connection_pool
  t->tp_dealloc = SettingsDealloc;
  t->tp_repr = SettingsRepr;
}

TPythonConnectionPooling* TPythonConnectionPoolingType::Pooling(PyObject* pooling) {
  if (!IsPoolingRecord(pooling)) return nullptr;
  return reinterpret_cast<TPythonConnectionPoolingRecord*>(pooling)->impl;
}

void TPythonConnectionPoolingType::Register() {
  // RegisterCommon describes the id member by its offset in the settings record, even when it runs
  // for this type, so both records must keep poolId in the same place.
  static_assert(offsetof(TPythonConnectionPoolRecord, poolId) == offsetof(TPythonConnectionPoolingRecord, poolId));
  RegisterCommon();
  AddGetSet("enabled", PoolGet, PoolSet, DocString(dsConnectionPoolEnabled), Closure(paEnabled));
  SetTypeInfo("connection_pool", sizeof(TPythonConnectionPoolingRecord), DocString(dsConnectionPool));
  PyTypeObject* t = TypeObject();
  t->tp_new = PoolingNew;
  t->tp_dealloc = PoolingDealloc;
  t->tp_repr = PoolingRepr;
  // Without a tp_iter, iter() would fall back to sq_item and count upward from 0.
  t->tp_iter = PoolingIter;
  SequenceMethods().sq_item = PoolingItem;
  InstallSequenceMethods();
}

}  // namespace kw
