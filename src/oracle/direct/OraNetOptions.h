// Process-wide Direct-mode settings, fixed when the module is loaded.
#pragma once

#include <cstdint>

namespace kw {

// Levels of the native encryption and integrity services.
enum TNetAnoLevel : int32_t { anoAccepted = 0, anoRejected = 1, anoRequested = 2, anoRequired = 3 };

struct TDirectOptions {
  bool UseTTCLobCalls = true;
  bool UseCombinedQueryCall = true;
  bool UseAno = true;
  int32_t AnoEncryptionLevel = anoAccepted;
  int32_t AnoIntegrityLevel = anoAccepted;
  int32_t RequestedSDU = 0;
  int32_t DefaultSDU = 8192;
  int32_t DefaultTDU = 32767;
  bool LimitCompileCaps = false;
  bool NoCombinedDMLCall = false;
  bool NoExtraCapability = false;
};

// The settings in force. Written only at load (and by tests that restore
// them afterwards), read everywhere else.
TDirectOptions& DirectOptions();

}  // namespace kw
