#include "oracle/OraAlerter.h"

#include <chrono>
#include <thread>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwModuleInfo.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwCommand.h"
#include "dataaccess/KwParamDesc.h"
#include "dataaccess/KwPropCodes.h"
#include "dataaccess/KwTransaction.h"
#include "oracle/OraConnection.h"
#include "oracle/OraMessages.h"
#include "oracle/OraPropCodes.h"
#include "oracle/client/OraError.h"

namespace kw {

namespace {

constexpr int32_t kNoTimeoutSeconds = 86400000;
// Oracle's item codes of DBMS_PIPE.Next_Item_Type.
constexpr int32_t kPipeItemNumber = 6;
constexpr int32_t kPipeItemVarchar2 = 9;
constexpr int32_t kPipeItemDate = 12;
// DBMS_ALERT.WaitAny and DBMS_PIPE.Receive_Message statuses.
constexpr int32_t kStatusEvent = 0;
constexpr int32_t kStatusTimeout = 1;

bool UsesUnicode(TOCIConnection* connection) { return connection->UseUnicode; }

// A text parameter by the connection's string kind.
void SetTextParam(TOCIConnection* connection, TParamDesc* param, const std::string& value) {
  param->SetParamType(pdInput);
  if (UsesUnicode(connection)) {
    std::u16string wide = VarToWideStr(Variant(value));
    param->SetDataType(dtWideString);
    param->SetSize(static_cast<int32_t>(wide.size()));
    param->SetValue(Variant(std::move(wide)));
  } else {
    param->SetDataType(dtAnsiString);
    param->SetSize(static_cast<int32_t>(value.size()));
    param->SetValue(Variant(value));
  }
}

void SetTextOutput(TOCIConnection* connection, TParamDesc* param) {
  param->SetParamType(pdOutput);
  param->SetDataType(UsesUnicode(connection) ? dtWideString : dtAnsiString);
  param->SetSize(connection->GetMaxStringSize());
}

std::string TextOf(const Variant& value) {
  if (VarIsNull(value) || VarIsEmpty(value)) return std::string();
  return VarToStr(value);
}

// One PL/SQL block on a connection's internal command; the command goes
// back also on failure.
template <class Fill, class Read>
void RunBlock(TOCIConnection* connection, const std::string& sql, Fill fill, Read read) {
  std::unique_ptr<TKwCommand> command = connection->GetInternalCommand();
  try {
    command->ClearParams();
    command->SetSQL(sql);
    fill(*command);
    command->Execute();
    read(*command);
  } catch (...) {
    command->ClearParams();
    connection->ReleaseInternalCommand(command);
    throw;
  }
  command->ClearParams();
  connection->ReleaseInternalCommand(command);
}

// "begin\n  <call>(:<prefix>1);\n  <call>(:<prefix>2);\n...end;" for each name.
std::string PerNameBlock(const char* call, const char* prefix, size_t count) {
  std::string sql = "begin\r";
  for (size_t i = 0; i < count; ++i) sql += std::string("  ") + call + "(:" + prefix + std::to_string(i + 1) + ");\r";
  return sql + "end;";
}

}  // namespace

// ---------------------------------------------------------------- life

TOCIAlerter::TOCIAlerter() : ListenConnection(std::make_unique<TOCIConnection>()) {
  ListenCommand = ListenConnection->CreateCommand();
}

TOCIAlerter::~TOCIAlerter() {
  try {
    Stop();
  } catch (...) {
  }
  ListenThread.reset();
  ListenCommand.reset();
  ListenConnection.reset();
}

TOCIConnection* TOCIAlerter::UserConnection() const {
  auto* c = dynamic_cast<TOCIConnection*>(Connection);
  if (c == nullptr || !c->GetConnected()) throw Exception(SConnectionClosed);
  return c;
}

void TOCIAlerter::CheckEventNames() const {
  if (EventNames.empty()) throw Exception(SAlerterNoEvents);
}

bool TOCIAlerter::SetProp(int32_t prop, const Variant& value) {
  switch (prop) {
    case prAutoCommit: AutoCommit = VarToBoolean(value); return true;
    case prAlerterTimeout: Timeout = VarToInt32(value); return true;
    case prAlerterInterval: Interval = VarToInt32(value); return true;
    case prAlerterEventType: EventType = VarToInt32(value) == _etPipe ? _etPipe : _etAlert; return true;
    case prDeliverOwnAlerts: DeliverOwnAlerts = VarToBoolean(value); return true;
    default: return TKwAlerter::SetProp(prop, value);
  }
}

bool TOCIAlerter::GetProp(int32_t prop, Variant& value) {
  switch (prop) {
    case prAutoCommit: value = Variant(AutoCommit); return true;
    case prAlerterTimeout: value = Variant(Timeout); return true;
    case prAlerterInterval: value = Variant(Interval); return true;
    case prAlerterEventType: value = Variant(static_cast<int32_t>(EventType)); return true;
    case prDeliverOwnAlerts: value = Variant(DeliverOwnAlerts); return true;
    default: return TKwAlerter::GetProp(prop, value);
  }
}

std::string TOCIAlerter::GetLastOwnMessage() const {
  std::lock_guard<std::mutex> guard(lock_);
  return LastOwnMessage;
}

void TOCIAlerter::SetLastOwnMessage(const std::string& value) {
  std::lock_guard<std::mutex> guard(lock_);
  LastOwnMessage = value;
}

std::exception_ptr TOCIAlerter::ListenError() const {
  std::lock_guard<std::mutex> guard(lock_);
  return listenError_;
}

// ---------------------------------------------------------------- sending

void TOCIAlerter::SendEvent(const std::string& name, const std::string& message) {
  if (EventType == _etAlert) {
    SignalAlert(name, message);
  } else {
    PackMessage(Variant(message));
    SendPipeMessage(name);
  }
}

void TOCIAlerter::SignalAlert(const std::string& name, const std::string& message) {
  TOCIConnection* connection = UserConnection();
  if (!DeliverOwnAlerts) SetLastOwnMessage(message);
  RunBlock(
      connection, "begin DBMS_ALERT.Signal(:Name, :Message); end;",
      [&](TKwCommand& c) {
        SetTextParam(connection, c.Params.ParamByName("Name"), name);
        SetTextParam(connection, c.Params.ParamByName("Message"), message);
      },
      [](TKwCommand&) {});
  if (AutoCommit && connection->AutoCommit) connection->GetInternalTransaction()->Commit();
}

void TOCIAlerter::PackMessage(const Variant& message) {
  if (VarIsNull(message)) return;
  TOCIConnection* connection = UserConnection();
  RunBlock(
      connection, "begin DBMS_PIPE.Pack_Message(:Item); end;",
      [&](TKwCommand& c) {
        TParamDesc* item = c.Params.ParamByName("Item");
        item->SetParamType(pdInput);
        if (VarIsStr(message)) {
          SetTextParam(connection, item, VarToStr(message));
        } else {
          item->SetValue(message);
        }
      },
      [](TKwCommand&) {});
}

void TOCIAlerter::SendPipeMessage(const std::string& name) {
  TOCIConnection* connection = UserConnection();
  CheckEventNames();
  const std::string pipe = name.empty() ? EventNames.front() : name;
  int32_t result = 0;
  RunBlock(
      connection, "begin :Result := DBMS_PIPE.Send_Message(:Name); end;",
      [&](TKwCommand& c) {
        TParamDesc* r = c.Params.ParamByName("Result");
        r->SetParamType(pdOutput);
        r->SetDataType(dtInt32);
        SetTextParam(connection, c.Params.ParamByName("Name"), pipe);
      },
      [&](TKwCommand& c) { result = VarToInt32(c.Params.ParamByName("Result")->GetValue()); });
  if (result != 0) throw Exception(SMessageSendFailed);
}

void TOCIAlerter::PurgePipe() {
  TOCIConnection* connection = UserConnection();
  CheckEventNames();
  RunBlock(
      connection, "begin DBMS_PIPE.Purge(:Name); end;",
      [&](TKwCommand& c) { SetTextParam(connection, c.Params.ParamByName("Name"), EventNames.front()); },
      [](TKwCommand&) {});
}

// ---------------------------------------------------------------- registering

void TOCIAlerter::RegisterEvents() {
  CheckEventNames();
  TOCIConnection* listen = ListenConnection.get();
  try {
    RunBlock(
        listen, PerNameBlock("DBMS_ALERT.Register", "N", EventNames.size()),
        [&](TKwCommand& c) {
          for (size_t i = 0; i < EventNames.size(); ++i)
            SetTextParam(listen, c.Params.ParamByName("N" + std::to_string(i + 1)), Trim(EventNames[i]));
        },
        [](TKwCommand&) {});
  } catch (const EOraError& e) {
    if (e.ErrorCode() != kErrPlsqlCompilation) throw;
    throw EOraError(kErrPlsqlCompilation, Format(SGrantDbmsAlert, {Connection->GetUsername(), e.what()}));
  }
  Registered = true;
}

void TOCIAlerter::UnregisterEvents() {
  CheckEventNames();
  Registered = false;
  if (EventType != _etAlert) return;
  TOCIConnection* listen = ListenConnection.get();
  RunBlock(
      listen, PerNameBlock("DBMS_ALERT.Remove", "N", EventNames.size()),
      [&](TKwCommand& c) {
        for (size_t i = 0; i < EventNames.size(); ++i)
          SetTextParam(listen, c.Params.ParamByName("N" + std::to_string(i + 1)), Trim(EventNames[i]));
      },
      [](TKwCommand&) {});
}

// ---------------------------------------------------------------- start and stop

void TOCIAlerter::Start() {
  if (Active) return;
  CheckEventNames();
  TOCIConnection* user = UserConnection();
  // A listener that ended by itself is cleaned up first; its error goes
  // with it (ListenError told it until now).
  if (ListenThread) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      listenError_ = nullptr;
    }
    Stop();
  }
  TOCIConnection* listen = ListenConnection.get();
  listen->Assign(user);
  listen->Connect("");
  try {
    if (EventType == _etAlert && !Registered) RegisterEvents();
    TKwCommand& c = *ListenCommand;
    c.ClearParams();
    if (EventType == _etAlert) {
      // An 8.0.5 client registers in the wait block as well.
      const uint16_t client = user->ClientVersionNumber();
      std::string registers;
      if (client >= 8050 && client <= 8059)
        for (size_t i = 0; i < EventNames.size(); ++i)
          registers += "  DBMS_ALERT.Register(:R" + std::to_string(i + 1) + ");\r";
      c.SetSQL("begin " + registers + "DBMS_ALERT.WaitAny(:Name, :Message, :Status, :TimeOut); end;");
      for (size_t i = 0; !registers.empty() && i < EventNames.size(); ++i)
        SetTextParam(listen, c.Params.ParamByName("R" + std::to_string(i + 1)), Trim(EventNames[i]));
      SetTextOutput(listen, c.Params.ParamByName("Name"));
      SetTextOutput(listen, c.Params.ParamByName("Message"));
    } else {
      c.SetSQL("begin :Status := DBMS_PIPE.Receive_Message(:Name, :TimeOut); end;");
      SetTextParam(listen, c.Params.ParamByName("Name"), EventNames.front());
    }
    TParamDesc* status = c.Params.ParamByName("Status");
    status->SetParamType(pdOutput);
    status->SetDataType(dtInt32);
    TParamDesc* timeout = c.Params.ParamByName("TimeOut");
    timeout->SetParamType(pdInput);
    timeout->SetDataType(dtInt32);
    timeout->SetValue(Variant(kWaitSliceSeconds));
    stopEvent_.ResetEvent();
    Active = true;
    c.Prepare();
    ListenThread = std::make_unique<TOCIAlerterListenThread>(this);
    ListenThread->SetStackSize(TKwThread::DefaultStackSize);
    ListenThread->Start();
  } catch (...) {
    Active = false;
    ListenThread.reset();
    try {
      if (ListenCommand->GetPrepared()) ListenCommand->Unprepare();
      if (Registered) UnregisterEvents();
    } catch (...) {
    }
    try {
      listen->Disconnect();
    } catch (...) {
    }
    throw;
  }
}

void TOCIAlerter::Stop() {
  if (!Active && !ListenThread) return;
  // The listener waits for the handler, which would wait for the listener.
  if (inHandler_) throw Exception(SAlerterStopInEvent);
  Active = false;
  std::exception_ptr stopError;
  if (ListenThread) {
    // The listener waits in short slices and sees the mark at the latest
    // when its current slice ends; meanwhile an event it hands to the main
    // thread is served here, so neither side waits for the other.
    ListenThread->Terminate();
    stopEvent_.SetEvent();
    while (!ListenThread->Finished()) {
      if (!IsMainThread() || !CheckSynchronize(20)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ListenThread->WaitFor();
    ListenThread.reset();
  }
  try {
    if (ListenCommand->GetPrepared()) ListenCommand->Unprepare();
    if (EventType == _etAlert && Registered) UnregisterEvents();
  } catch (...) {
  }
  Registered = false;
  try {
    ListenConnection->Disconnect();
  } catch (...) {
  }
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> guard(lock_);
    error = listenError_;
    listenError_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}

// ---------------------------------------------------------------- listening

void TOCIAlerterListenThread::Execute() { Alerter->Listen(this); }

bool TOCIAlerter::PauseUntilStopped(uint32_t ms) { return stopEvent_.WaitFor(ms) == wrSignaled; }

void TOCIAlerter::Listen(TOCIAlerterListenThread* thread) {
  using Clock = std::chrono::steady_clock;
  // However the listener ends, the alerter is no longer active: a later
  // Start must start a new one.
  struct Ended {
    std::atomic<bool>& active;
    ~Ended() { active = false; }
  } ended{Active};
  try {
    const int32_t wait = Timeout < 0 ? kNoTimeoutSeconds : Timeout;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(wait);
    TKwCommand& c = *ListenCommand;
    TParamDesc* timeout = c.Params.ParamByName("TimeOut");
    for (;;) {
      if (thread->Terminated()) return;
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now()).count();
      const int32_t slice = left <= 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(left, kWaitSliceSeconds));
      timeout->SetValue(Variant(slice));
      c.Execute();
      if (thread->Terminated()) return;
      const int32_t status = VarToInt32(c.Params.ParamByName("Status")->GetValue());
      // A slice ended before the wait's own time-out: wait on.
      if (status == kStatusTimeout && Clock::now() < deadline) continue;
      if (ProcessResult(thread)) {
        deadline = Clock::now() + std::chrono::seconds(wait);
        continue;
      }
      if (thread->Terminated() || Interval <= 0) return;
      if (PauseUntilStopped(static_cast<uint32_t>(Interval) * 1000u)) return;
      deadline = Clock::now() + std::chrono::seconds(wait);
    }
  } catch (...) {
    // The listener has ended: Active says so, Stop raises the error.
    if (!thread->Terminated()) {
      std::lock_guard<std::mutex> guard(lock_);
      listenError_ = std::current_exception();
    }
  }
}

bool TOCIAlerter::ProcessResult(TOCIAlerterListenThread* thread) {
  const int32_t status = VarToInt32(ListenCommand->Params.ParamByName("Status")->GetValue());
  if (status == kStatusEvent) {
    while (!ProcessMessage(thread)) {
    }
    return true;
  }
  if (status == kStatusTimeout) {
    if (Timeout < 0) return true;
    bool proceed = false;
    if (OnTimeOut) OnTimeOut(proceed);
    return proceed;
  }
  throw Exception(Format(SMessageReceiveFailed, {status}));
}

bool TOCIAlerter::ProcessMessage(TOCIAlerterListenThread* thread) {
  TAlertEvent event;
  bool usedUp = true;
  if (EventType == _etAlert) {
    event.Name = TextOf(ListenCommand->Params.ParamByName("Name")->GetValue());
    event.Message = TextOf(ListenCommand->Params.ParamByName("Message")->GetValue());
  } else {
    std::string item;
    if (GetPipeItem(item) == mtNone) return true;
    event.Name = EventNames.front();
    event.Message = item;
    usedUp = false;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (event.Message == LastOwnMessage) {
      LastOwnMessage = kBlankMessage;
      return usedUp;
    }
  }
  if (event.Message != kTerminateEvent) DoEvent(thread, &event);
  return usedUp;
}

TMessageType TOCIAlerter::GetPipeItem(std::string& item) {
  TOCIConnection* listen = ListenConnection.get();
  int32_t code = 0;
  RunBlock(
      listen, "begin :Result := DBMS_PIPE.Next_Item_Type; end;",
      [](TKwCommand& c) {
        TParamDesc* r = c.Params.ParamByName("Result");
        r->SetParamType(pdOutput);
        r->SetDataType(dtInt32);
      },
      [&](TKwCommand& c) { code = VarToInt32(c.Params.ParamByName("Result")->GetValue()); });
  TMessageType type = mtNone;
  switch (code) {
    case kPipeItemNumber: type = mtNumber; break;
    case kPipeItemVarchar2: type = mtString; break;
    case kPipeItemDate: type = mtDate; break;
    default: item.clear(); return mtNone;
  }
  RunBlock(
      listen, "begin DBMS_PIPE.Unpack_Message(:Item); end;",
      [&](TKwCommand& c) {
        TParamDesc* p = c.Params.ParamByName("Item");
        if (type == mtString) {
          SetTextOutput(listen, p);
        } else {
          p->SetParamType(pdOutput);
          p->SetDataType(type == mtNumber ? dtDouble : dtDateTime);
        }
      },
      [&](TKwCommand& c) {
        const Variant v = c.Params.ParamByName("Item")->GetValue();
        if (VarIsNull(v) || VarIsEmpty(v)) {
          item.clear();
        } else {
          item = VarToStr(v);
        }
      });
  return type;
}

void TOCIAlerter::SyncEvent(void* self) {
  auto* alerter = static_cast<TOCIAlerter*>(self);
  if (!alerter->OnEvent || alerter->CurrentEvent == nullptr) OraAssertion("OnEvent", __LINE__);
  struct InHandler {
    bool& flag;
    explicit InHandler(bool& f) : flag(f) { flag = true; }
    ~InHandler() { flag = false; }
  } guard(alerter->inHandler_);
  alerter->OnEvent(alerter->CurrentEvent->Name, alerter->CurrentEvent->Message);
}

void TOCIAlerter::DoEvent(TOCIAlerterListenThread* thread, TAlertEvent* event) {
  if (!OnEvent) return;
  CurrentEvent = event;
  try {
    SynchronizeCall(thread, &TOCIAlerter::SyncEvent, this);
  } catch (...) {
    CurrentEvent = nullptr;
    throw;
  }
  CurrentEvent = nullptr;
}

}  // namespace kw
