// The module's docstring table and its binding format settings.
#pragma once

#include <string>

#include "base/KwFormatSettings.h"

namespace kw {

inline constexpr int kDocStringCount = 87;

// Entry index of the table (CR LF line breaks); empty text when unset.
const char* DocString(int index);
// Installs an entry (the Oracle units fill entries 0 and 1 at load time).
void SetDocString(int index, std::string text);
bool IsDocStringSet(int index);

// Entries by what they document.
enum TPythonDocString : int {
  dsModule = 0,
  dsConnect = 1,
  dsDate = 2,
  dsTime = 3,
  dsTimestamp = 4,
  dsDateFromTicks = 5,
  dsTimeFromTicks = 6,
  dsTimestampFromTicks = 7,
  dsBinaryFunction = 8,
  dsConnection = 10,
  dsConnectionClose = 11,
  dsConnectionCursor = 12,
  dsConnectionCommit = 13,
  dsConnectionRollback = 14,
  dsConnectionId = 15,
  dsConnectionPooled = 16,
  dsConnectionPoolId = 17,
  dsConnectionConnectString = 18,
  dsConnectionAutocommit = 19,
  dsConnectionAddTypeCast = 20,
  dsConnectionClearTypeCast = 21,
  dsCursor = 24,
  dsCursorSetInputSizes = 25,
  dsCursorExecute = 27,
  dsCursorExecuteMany = 28,
  dsCursorClose = 29,
  dsCursorFetchOne = 30,
  dsCursorFetchMany = 31,
  dsCursorFetchAll = 32,
  dsCursorRowCount = 33,
  dsCursorLastRowId = 34,
  dsCursorArraySize = 35,
  dsCursorDescription = 36,
  dsCursorRowNumber = 37,
  dsCursorNext = 38,
  dsCursorScroll = 39,
  dsCursorSetOutputSize = 40,
  dsCursorConnection = 41,
  dsCursorCallProc = 42,
  dsCursorAddTypeCast = 43,
  dsCursorClearTypeCast = 44,
  dsWarning = 47,
  dsError = 48,
  dsInterfaceError = 49,
  dsDatabaseError = 50,
  dsDataError = 51,
  dsOperationalError = 52,
  dsIntegrityError = 53,
  dsInternalError = 54,
  dsProgrammingError = 55,
  dsNotSupportedError = 56,
  dsBinary = 61,
  dsBinaryValue = 62,
  dsDescription = 67,
  dsDescriptionName = 68,
  dsDescriptionTypeCode = 69,
  dsDescriptionDisplaySize = 70,
  dsDescriptionInternalSize = 71,
  dsDescriptionPrecision = 72,
  dsDescriptionScale = 73,
  dsDescriptionNullOk = 74,
  dsDbType = 75,
  dsConnectionPool = 80,
  dsConnectionPoolEnabled = 81,
  dsConnectionPoolPoolId = 82,
  dsConnectionPoolMinSize = 83,
  dsConnectionPoolMaxSize = 84,
  dsConnectionPoolLifetime = 85,
  dsConnectionPoolValidate = 86,
};

// The settings the module's conversions use (also installed as the
// process defaults at load time): decimal ".", thousands " ", date "-",
// short date "yyyy-mm-dd", time ":", long time "hh:mm:ss".
const TFormatSettings& BindingFormatSettings();

}  // namespace kw
