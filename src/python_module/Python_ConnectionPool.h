// The `connection_pool` objects: the module-wide pooling switch with the
// settings of pool 0, and the settings objects of numbered pools; the pool
// manager class that pooled connections name.
#pragma once

#include <cstdint>
#include <vector>

#include "dataaccess/KwConnection.h"
#include "dataaccess/KwConnectionPool.h"
#include "python_module/Python_Types.h"

namespace kw {

// One numbered pool's settings.
class TPythonConnectionPool {
 public:
  explicit TPythonConnectionPool(int32_t id) : id_(id) {}
  int32_t Id() const { return id_; }
  int32_t MinPoolSize() const { return minPoolSize_; }
  int32_t MaxPoolSize() const { return maxPoolSize_; }
  int32_t ConnectionLifeTime() const { return connectionLifeTime_; }
  bool Validate() const { return validate_; }
  // Raise "Invalid pool size", "Invalid value", "Invalid connection
  // lifetime" for negative values.
  void SetMinPoolSize(int32_t value);
  void SetMaxPoolSize(int32_t value);
  void SetConnectionLifeTime(int32_t value);
  void SetValidate(bool value) { validate_ = value; }

 private:
  int32_t id_;
  int32_t minPoolSize_ = 0;
  int32_t maxPoolSize_ = 100;
  int32_t connectionLifeTime_ = 0;
  bool validate_ = false;
};

// The implementing object of `connection_pool`.
class TPythonConnectionPooling : public TPythonObject {
 public:
  static constexpr int32_t kDefaultPoolId = 0;

  TPythonConnectionPooling();
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  TPythonConnectionPool* FindPool(int32_t id);
  // The pool, made with the defaults when missing.
  TPythonConnectionPool& GetPool(int32_t id);
  TPythonConnectionPool& AddPool(int32_t id, int32_t minSize, int32_t maxSize, int32_t lifetime, bool validate);

 private:
  bool enabled_ = false;
  std::vector<std::unique_ptr<TPythonConnectionPool>> pools_;
};

// Settings record: pool id and the pooling record it belongs to (held).
struct TPythonConnectionPoolRecord {
  PyObject_HEAD
  long long poolId;
  PyObject* pooling;
};

// Pooling record: pool id (0) and the implementing object.
struct TPythonConnectionPoolingRecord {
  PyObject_HEAD
  long long poolId;
  TPythonConnectionPooling* impl;
};

class TPythonConnectionPoolType : public TPythonSequenceType {
 public:
  using TPythonSequenceType::TPythonSequenceType;
  // A settings object for pool id of a pooling object.
  PyObject* NewSettings(PyObject* pooling, long long id) const;

 protected:
  void Register() override;
  void RegisterCommon();
};

class TPythonConnectionPoolingType : public TPythonConnectionPoolType {
 public:
  using TPythonConnectionPoolType::TPythonConnectionPoolType;
  // The implementing object of a pooling record, or nullptr.
  static TPythonConnectionPooling* Pooling(PyObject* pooling);

 protected:
  void Register() override;
};

// The pool manager of the module's pooled connections.
class TPythonConnectionPoolManager : public TKwOverflowConnectionPoolManager {
 public:
  using TKwOverflowConnectionPoolManager::TKwOverflowConnectionPoolManager;
  static const TKwPoolManagerClass& Class() { return TKwPoolManagerClassOf<TPythonConnectionPoolManager>::Instance(); }
};

}  // namespace kw
