// Named server events through DBMS_ALERT or DBMS_PIPE: sending on the
// user's session, listening on a second session of the alerter's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/KwThread.h"
#include "dataaccess/KwAlerter.h"

namespace kw {

class TOCIConnection;
class TKwCommand;
class TOCIAlerter;

enum TEventType : uint8_t { _etAlert = 0, _etPipe = 1 };
enum TMessageType : uint8_t { mtNone, mtNumber, mtString, mtDate };

struct TAlertEvent {
  std::string Name;
  std::string Message;
};

// Called on the listener thread after a wait ended without an event.
using TOCIAlerterTimeoutCallback = std::function<void(bool& Continue)>;

// Runs the alerter's wait statement in a loop.
class TOCIAlerterListenThread : public TKwThread {
 public:
  explicit TOCIAlerterListenThread(TOCIAlerter* alerter) : Alerter(alerter) {}
  ~TOCIAlerterListenThread() override { TerminateAndWait(); }
  TOCIAlerter* Alerter;

 protected:
  void Execute() override;
};

class TOCIAlerter : public TKwAlerter {
 public:
  // Texts the alerter reserves: never delivered as messages.
  static constexpr const char* kBlankMessage = "__ZEMB_Blank_Message__";
  static constexpr const char* kTerminateEvent = "__ZEMB_Terminate_Event__";
  // The longest single server wait: the listener notices a stop request
  // within this many seconds even when no event arrives.
  static constexpr int32_t kWaitSliceSeconds = 1;

  TOCIAlerter();
  ~TOCIAlerter() override;

  bool SetProp(int32_t prop, const Variant& value) override;
  bool GetProp(int32_t prop, Variant& value) override;
  void SendEvent(const std::string& name, const std::string& message) override;
  // Starts a listener; one that ended by itself (a lost session, a server
  // error, a time-out nobody continued) is cleaned up first and its error
  // dropped.
  void Start() override;
  // Ends the listener and its session. Waits while serving the main
  // thread's synchronised calls; sends nothing on the user's session.
  // Raises the error that ended the listener, if any, after cleaning up.
  void Stop() override;

  // Empties the pipe of the first event name.
  void PurgePipe();
  // The error that ended the listener (null when none).
  std::exception_ptr ListenError() const;
  TOCIConnection* GetListenConnection() const { return ListenConnection.get(); }
  std::string GetLastOwnMessage() const;

  int32_t Timeout = -1;
  int32_t Interval = 0;
  TEventType EventType = _etAlert;
  bool AutoCommit = true;
  bool DeliverOwnAlerts = true;
  bool Registered = false;
  TOCIAlerterTimeoutCallback OnTimeOut;

 private:
  friend class TOCIAlerterListenThread;

  TOCIConnection* UserConnection() const;
  void CheckEventNames() const;
  void RegisterEvents();
  void UnregisterEvents();
  void SignalAlert(const std::string& name, const std::string& message);
  void PackMessage(const Variant& message);
  void SendPipeMessage(const std::string& name);
  // The listener's loop (on the listener thread).
  void Listen(TOCIAlerterListenThread* thread);
  bool ProcessResult(TOCIAlerterListenThread* thread);
  bool ProcessMessage(TOCIAlerterListenThread* thread);
  TMessageType GetPipeItem(std::string& item);
  void DoEvent(TOCIAlerterListenThread* thread, TAlertEvent* event);
  static void SyncEvent(void* self);
  // Waits up to ms for a stop request; true when one came.
  bool PauseUntilStopped(uint32_t ms);
  void SetLastOwnMessage(const std::string& value);

  std::unique_ptr<TOCIConnection> ListenConnection;
  std::unique_ptr<TKwCommand> ListenCommand;
  std::unique_ptr<TOCIAlerterListenThread> ListenThread;
  TAlertEvent* CurrentEvent = nullptr;
  bool inHandler_ = false;  // OnEvent runs (on the main thread)
  mutable std::mutex lock_;  // LastOwnMessage and listenError_
  std::string LastOwnMessage = kBlankMessage;
  std::exception_ptr listenError_;
  TEvent stopEvent_;
};

}  // namespace kw
