// The module type (builds and readies every type object of the module) and
// the module object (creates the Python module `oracle` and its attributes),
// with the translation between Python kinds and data-type codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "python_module/Python_Types.h"

namespace kw {

class TPythonErrorType;
class TPythonConnectionType;
class TPythonCursorType;
class TPythonDescriptionType;
class TPythonBinaryType;
class TPythonDbTypesType;
class TPythonConnectionPoolType;
class TPythonConnectionPoolingType;
class TPythonModule;
class TConverterManager;

enum TPythonParamStyle : uint8_t { psNamed, psQMark };
const char* ParamStyleName(TPythonParamStyle style);

// The kinds of type objects: STRING, BINARY, NUMBER, DATETIME, ROWID.
enum TPythonDbTypeKind : uint8_t { pdString, pdBinary, pdNumber, pdDateTime, pdRowId };

// Names and version of the module.
class TPythonModuleInfo {
 public:
  virtual ~TPythonModuleInfo() = default;
  virtual std::string GetModuleName() const = 0;
  virtual std::string GetDBMSName() const = 0;
  virtual std::string GetVersion() const = 0;
  std::string GetWebPathPart() const;  // DBMS name, lower case, no blanks
  std::string GetWebPath() const;      // "python/" + the part
  std::string GetProductName() const;
  std::string GetFullProductName() const;
  // The module's doc: product, description, version and home page.
  std::string GetAboutText() const;
};

class TPythonOracleModuleInfo : public TPythonModuleInfo {
 public:
  std::string GetModuleName() const override { return "oracle"; }
  std::string GetDBMSName() const override { return "Oracle"; }
  std::string GetVersion() const override { return "1.0.1"; }
};

class TPythonModuleType : public TPythonCustomType {
 public:
  TPythonModuleType();
  ~TPythonModuleType() override;

  // The singleton; nullptr before the first start.
  static TPythonModuleType* Instance();
  // The body of PyInit_oracle: the new module, or nullptr with an error.
  // The first start makes the module type with create.
  using TCreateFunction = std::unique_ptr<TPythonModuleType> (*)();
  static PyObject* Start(TCreateFunction create);

  const TPythonModuleInfo& ModuleInfo() const { return *info_; }
  PyModuleDef* ModuleDef() const { return moduleDef_; }
  TPythonErrorType* ErrorType() const { return errorType_.get(); }
  TPythonConnectionType* ConnectionType() const { return connectionType_.get(); }
  TPythonCursorType* CursorType() const { return cursorType_.get(); }
  TPythonDescriptionType* DescriptionType() const { return descriptionType_.get(); }
  TPythonBinaryType* BinaryType() const { return binaryType_.get(); }
  TPythonDbTypesType* DbTypesType() const { return dbTypesType_.get(); }
  TPythonConnectionPoolType* PoolType() const { return poolType_.get(); }
  TPythonConnectionPoolingType* PoolingType() const { return poolingType_.get(); }

  // The converter manager the module's converters are registered into.
  virtual TConverterManager* GetConverterManager() const;

 protected:
  // Creates the builders and the module definition (after construction,
  // so that the class getters of a subclass are reached).
  void Construct();
  virtual void InitModuleDef();
  virtual void ReadyTypes();

  virtual std::unique_ptr<TPythonModule> NewModule();
  virtual std::unique_ptr<TPythonModuleInfo> NewModuleInfo();
  virtual std::unique_ptr<TPythonErrorType> NewErrorType();
  virtual std::unique_ptr<TPythonConnectionType> NewConnectionType();
  virtual std::unique_ptr<TPythonCursorType> NewCursorType();
  virtual std::unique_ptr<TPythonDescriptionType> NewDescriptionType();
  virtual std::unique_ptr<TPythonBinaryType> NewBinaryType();
  virtual std::unique_ptr<TPythonDbTypesType> NewDbTypesType();
  virtual std::unique_ptr<TPythonConnectionPoolType> NewConnectionPoolType();
  virtual std::unique_ptr<TPythonConnectionPoolingType> NewConnectionPoolingType();

 private:
  static void ModuleFree(void* module);

  std::unique_ptr<TPythonModuleInfo> info_;
  PyModuleDef* moduleDef_ = nullptr;
  std::string moduleName_;
  std::string moduleDoc_;
  std::unique_ptr<TPythonErrorType> errorType_;
  std::unique_ptr<TPythonConnectionType> connectionType_;
  std::unique_ptr<TPythonCursorType> cursorType_;
  std::unique_ptr<TPythonDescriptionType> descriptionType_;
  std::unique_ptr<TPythonBinaryType> binaryType_;
  std::unique_ptr<TPythonDbTypesType> dbTypesType_;
  std::unique_ptr<TPythonConnectionPoolType> poolType_;
  std::unique_ptr<TPythonConnectionPoolingType> poolingType_;
};

class TPythonOracleModuleType : public TPythonModuleType {
 public:
  static std::unique_ptr<TPythonModuleType> Create();
  TConverterManager* GetConverterManager() const override;

 protected:
  std::unique_ptr<TPythonModule> NewModule() override;
  std::unique_ptr<TPythonModuleInfo> NewModuleInfo() override;
  std::unique_ptr<TPythonErrorType> NewErrorType() override;
  std::unique_ptr<TPythonConnectionType> NewConnectionType() override;
  std::unique_ptr<TPythonCursorType> NewCursorType() override;
};

// One per created Python module.
class TPythonModule : public TPythonInformativeObject {
 public:
  explicit TPythonModule(TPythonModuleType* type);
  ~TPythonModule() override;

  // The module object of the last start; nullptr when none.
  static TPythonModule* Instance();

  // Constructor steps: pool manager list, the Python module, the datetime
  // and array imports. Raises on failure; returns the module (borrowed).
  PyObject* Create();

  TPythonModuleType* Type() const { return type_; }
  // The `connection_pool` object (borrowed).
  PyObject* Pooling() const { return pooling_.get(); }

  virtual std::vector<uint16_t> GetDbTypeCodes(TPythonDbTypeKind kind) const;
  virtual TPythonParamStyle GetParamStyle() const { return psNamed; }
  virtual uint16_t GetTimeDataType() const;
  // The data type in which a value of a kind and size is bound.
  virtual uint16_t GetDataType(TPythonType kind, int64_t size, uint16_t& subType) const;
  // The kind in which a field of a data type is returned.
  virtual TPythonType GetPythonType(uint16_t dataType, uint16_t subType) const;

 protected:
  virtual void CreateModule();
  virtual void AddExceptions();
  virtual void AddDbTypes();
  virtual void AddConnectionPool();

 private:
  TPythonModuleType* type_;
  PyRef pooling_;
};

class TPythonOracleModule : public TPythonModule {
 public:
  using TPythonModule::TPythonModule;
  std::vector<uint16_t> GetDbTypeCodes(TPythonDbTypeKind kind) const override;
  uint16_t GetDataType(TPythonType kind, int64_t size, uint16_t& subType) const override;
  TPythonType GetPythonType(uint16_t dataType, uint16_t subType) const override;
};

// The module-wide error handler (for operations without an object of
// their own); falls back to a handler with no owner before the start.
const TPythonErrorHandler& ModuleErrorHandler();

}  // namespace kw
