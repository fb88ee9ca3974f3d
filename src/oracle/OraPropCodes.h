// Property codes of the Oracle classes, in the framework's code space
// (dataaccess/KwPropCodes.h holds the framework's own codes).
#pragma once

#include <cstdint>

#include "dataaccess/KwPropCodes.h"

namespace kw {

enum TOraPropCode : int32_t {
  prThreadSafety = 1002,
  prCloseAfterLastRow = 1003,
  prErrorOffset = 1004,
  prDateFormat = 1006,
  prDeferLobRead = 1007,
  prConnectMode = 1008,
  prCharLength = 1009,
  prCacheLobs = 1010,
  prEnableIntegers = 1011,
  prInternalName = 1012,
  prScrollableCursor = 1013,
  prReadRowId = 1014,
  prCharset = 1015,
  prDateLanguage = 1016,
  prTimeStampFormat = 1017,
  prTimeStampTZFormat = 1018,
  prRawAsString = 1019,
  prNumberAsString = 1020,
  prNumericCharacters = 1021,
  prEnableNumbers = 1022,
  prIntegerPrecision = 1024,
  prFloatPrecision = 1025,
  prTemporaryLobUpdate = 1026,
  prKeepOCIData = 1027,
  prTransactionTimeout = 1028,
  prResumeTimeout = 1029,
  prTransactionName = 1030,
  prHasObjectColumns = 1032,
  prStatementCache = 1033,
  prStatementCacheSize = 1034,
  prTransactionResume = 1040,
  prRollbackSegment = 1041,
  prHomeName = 1042,
  prDirect = 1043,
  prClientIdentifier = 1044,
  prOptimizerMode = 1045,
  prUseOCI7 = 1046,
  prSchema = 1047,
  prTimeStampAsString = 1048,
  prIntervalAsString = 1049,
  prSmallIntPrecision = 1050,
  prLargeIntPrecision = 1051,
  prBCDPrecision = 1052,
  prFmtBCDPrecision = 1053,
  prBindUnassigned = 1054,
  prPlainNumberTypes = 1056,
  prEnableLargeInt = 1057,
  prUnicodeEnvironment = 1058,
  prDirectPath = 1059,  // loader: direct-path load instead of array INSERTs
  prUnicodeClobs = 1060,
  prAlerterTimeout = 1061,     // alerter: seconds one wait may last (-1 none)
  prAlerterInterval = 1062,    // alerter: pause after a time-out before waiting again
  prAlerterEventType = 1063,   // alerter: 0 alerts, 1 pipes
  prDeliverOwnAlerts = 1064,   // alerter: deliver the alerts it signals itself
  prUnicodeAsNational = 1065,
  prSubscriptionPort = 1067,
  prNamedNotation = 1068,
  prRecordSetFlag1069 = 1069,  // stored and reported by the record set only
  prLobPrefetchSize = 1070,
  prSSLServerCertDN = 1073,
};

}  // namespace kw
