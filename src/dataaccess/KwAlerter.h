// Base of objects that send and receive named server events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/KwVariant.h"

namespace kw {

class TKwConnection;
class TKwTransaction;

using TKwAlerterEventCallback = std::function<void(const std::string& eventName, const std::string& message)>;

class TKwAlerter {
 public:
  TKwAlerter() = default;
  virtual ~TKwAlerter() = default;
  TKwAlerter(const TKwAlerter&) = delete;
  TKwAlerter& operator=(const TKwAlerter&) = delete;

  virtual void SetConnection(TKwConnection* value) { Connection = value; }
  virtual void SetTransaction(TKwTransaction* value) { Transaction = value; }
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual bool GetProp(int32_t prop, Variant& value);
  virtual void SendEvent(const std::string& name, const std::string& message) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool GetActive() { return Active; }

  TKwConnection* Connection = nullptr;
  TKwTransaction* Transaction = nullptr;
  std::vector<std::string> EventNames;
  // Set by Start, cleared by Stop and by a listener that ends by itself
  // (read on the caller's thread, written also on the listener's).
  std::atomic<bool> Active{false};
  TKwAlerterEventCallback OnEvent;
};

}  // namespace kw
