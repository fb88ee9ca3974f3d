// The modes the Oracle data-access suite runs in: Direct mode, and OCI mode
// through the client-library stand-in of each client level.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StandInOci.h"
#include "oracle/OraConnection.h"
#include "oracle/OraPropCodes.h"

namespace kw::test {

struct OraMode {
  std::string Name;
  bool Direct = false;
  std::string Library;  // the stand-in of an OCI mode
  int ClientVersion = 0;
  bool Utf16 = false;  // a Unicode (UTF-16) environment

  bool IsOCI() const { return !Direct; }
};

// Direct, then the stand-in levels that were built.
std::vector<OraMode> AllModes();
// Each of the modes in an 8-bit environment, then in a UTF-16 one where
// the client has one (not an 8.0 client); the second is named "<name>Utf16".
std::vector<OraMode> WithUtf16(const std::vector<OraMode>& modes);
// Makes the connection use the mode (Direct, or a home over the stand-in),
// in a UTF-16 environment when the mode says so.
void ApplyMode(const OraMode& mode, TOCIConnection& connection);
inline void PrintTo(const OraMode& mode, std::ostream* os) { *os << mode.Name; }
std::string ModeName(const testing::TestParamInfo<OraMode>& info);

// Handles the client library holds beyond its pooled environments (each
// with its error handle): 0 when everything a test allocated was freed. The
// stand-in counts for itself; in Direct mode the suite counts what the
// Direct entries allocated and checks it against Direct mode's registry of
// live handles.
struct OraHandleReport {
  int Handles = 0;      // statement, service-context, server, session, describe ... handles
  int Descriptors = 0;
  int Sessions = 0;
  int Attachments = 0;
  std::string ByType;
  std::string Text() const;
};
OraHandleReport LeftOverHandles(const OraMode& mode);

// What the stand-in of an OCI mode recorded (zeros in Direct mode).
StandInCounts StandInRecord(const OraMode& mode);

// The statement texts the client library was asked to prepare since the
// last clear, each ended by a line feed (8-bit environments).
std::string PreparedTexts(const OraMode& mode);
// Clears them (in OCI mode with the stand-in's other per-test records).
void ClearPreparedTexts(const OraMode& mode);

}  // namespace kw::test
