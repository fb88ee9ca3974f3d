/*
 * Builds the texts of Direct mode's errors and throws them as exceptions. One constant table pairs
 * each Oracle number with a text, and a TNetOraError value is the index of its row, so lookup,
 * formatting and raising by id go straight to the row. Several rows can share a number, which
 * makes the id, not the number, the thing that selects a wording. The remaining raisers bypass the
 * table and take their number or message from the caller or from net_msg. The table is never
 * written, so there is no call order to keep.
 */
#include "oracle/direct/OraNetErrors.h"

#include "base/KwFormat.h"

namespace kw {

namespace {

// In the order of TNetOraError.
const TNetOraErrorText kOraErrors[] = {
    {932, "ORA-00932: inconsistent datatypes\n"},
    {1005, "ORA-01005: null password given; logon denied\n"},
    {1013, "ORA-01013: user requested cancel of current operation\n"},
    {1013, "ORA-01013: user requested cancel of current operation (the server did not answer the break in time; "
           "the connection is closed)\n"},
    {1008, "ORA-01008: not all variables bound\n"},
    {1002, "ORA-01002: fetch out of sequence\n"},
    {1036, "ORA-01036: illegal variable name/number\n"},
    {1403, "ORA-01403: no data found\n"},
    {1455, "ORA-01455: converting column overflows integer datatype\n"},
    {1480, "ORA-01480: trailing null missing from STR bind value\n"},
    {1722, "ORA-01722: invalid number\n"},
    {1877, "ORA-01877: string is too long for internal buffer\n"},
    {3113, "ORA-03113: end-of-file on communication channel\n"},
    {3114, "ORA-03114: not connected to ORACLE\n"},
    {3106, "ORA-03106: fatal two-task communication protocol error (the server sent a malformed reply: %s; "
           "the connection is closed)\n"},
    {12154, "ORA-12154: TNS:could not resolve the connect identifier specified"},
    {12170, "ORA-12170: TNS:Connect timeout occurred\n"},
    {12505, "ORA-12505: TNS:listener does not currently know of SID given in connect descriptor\n"},
    {12514, "ORA-12514: TNS:listener does not currently know of service requested in connect descriptor\n"},
    {12518, "ORA-12518: TNS:listener could not hand off client connection\n"},
    {12538, "ORA-12538: TNS:no such protocol adapter\n"},
    {12541, "ORA-12541: TNS:no listener\n"},
    {12545, "ORA-12545: Connect failed because target host or object does not exist\n"},
    {12560, "ORA-12560: TNS:protocol adapter error\n"},
    {12564, "ORA-12564: TNS:connection refused (redirect loop: the listener redirected the connection %d times)\n"},
    {12564, "ORA-12564: TNS:connection refused (the listener asked %d times for the connect again)\n"},
    {12571, "ORA-12571: TNS:packet writer failure\n"},
    {12592, "ORA-12592: TNS:bad packet (the server sent %d bytes past the end of its reply)\n"},
    {12592, "ORA-12592: TNS:bad packet (the server sent more rows than the %d asked for)\n"},
    {12592, "ORA-12592: TNS:bad packet (Net error %d; the connection is closed)\n"},
    {12648, "ORA-12648: Encryption or data integrity algorithm list empty\n"},
    {12649, "ORA-12649: Unknown encryption or data integrity algorithm\n"},
    {12650, "ORA-12650: No common encryption or data integrity algorithm\n"},
    {12651, "ORA-12651: Encryption or data integrity algorithm unacceptable\n"},
    {12656, "ORA-12656: Cryptographic checksum mismatch\n"},
    {12657, "ORA-12657: No algorithms installed\n"},
    {12660, "ORA-12660: Encryption or crypto-checksumming parameters incompatible\n"},
    {12699, "ORA-12699: Native service internal error (Net error %d)\n"},
    {21700, "ORA-21700: object does not exist or is marked for delete\n"},
    {22275, "ORA-22275: invalid LOB locator specified\n"},
    {24344, "ORA-24344: success with compilation error\n"},
    {24345, "ORA-24345: A Truncation or null fetch error occurred\n"},
    {28041, "ORA-28041: Authentication protocol internal error\n"},
    {28041, "ORA-28041: Authentication protocol internal error (server proof mismatch)\n"},
    {3115, "ORA-03115: Unsupported data type\n"},
    {4043, "ORA-04043: Object %s does not exist.\n"},
};
// Catches a row or an id added without its counterpart, but only by count: two rows swapped would
// still compile and pair ids with the wrong error.
static_assert(sizeof kOraErrors / sizeof kOraErrors[0] == oraErrorCount);

}  // namespace

// The id is used as an index with no range check, so it must be below oraErrorCount.
const TNetOraErrorText& NetOraError(TNetOraError id) { return kOraErrors[id]; }

// Scans from the top and leaves id untouched when nothing matches.
bool FindNetOraError(int32_t number, TNetOraError& id) {
  for (int i = 0; i < oraErrorCount; ++i)
    if (kOraErrors[i].Number == number) {
      // The first row wins for a shared number: 1013 gives oraUserCancel, never
      // oraBreakUnanswered, and 12592 gives oraBytesAfterReply.
      id = TNetOraError(i);
      return true;
    }
  return false;
}

// Also serves texts without a placeholder, where the argument defaults to 0. Texts holding %s
// belong to the string overload.
std::string NetOraErrorText(TNetOraError id, int64_t argument) {
  return Format(kOraErrors[id].Text, {static_cast<long long>(argument)});
}

std::string NetOraErrorText(TNetOraError id, const std::string& argument) {
  return Format(kOraErrors[id].Text, {argument});
}

// Number and text come from the same row: oraRedirectLoop with 5 throws code 12564 and a text
// ending "redirected the connection 5 times)".
void RaiseOraError(TNetOraError id, int64_t argument) {
  throw EDBError(kOraErrors[id].Number, NetOraErrorText(id, argument));
}

// Formats the text itself because RaiseOraError accepts only an integer argument, while this row
// holds %s.
void RaiseMalformedReply(const std::string& reason) {
  throw EDBError(kOraErrors[oraMalformedReply].Number, NetOraErrorText(oraMalformedReply, reason));
}

// The number serves as both error code and text, so 7 reads "Unknown error 7"; it is not looked up
// among the Oracle errors.
ENetProtocolError::ENetProtocolError(int32_t number) : EDBError(number, Format(net_msg::sUnknownError, {number})) {}

// Derives from EKwError directly, so a handler for EDBError does not catch it, unlike
// ENetProtocolError.
ENetError::ENetError(int32_t number) : EKwError(number, Format(net_msg::sNetError, {number})) {}

void RaiseNetException(const std::string& message) { throw Exception(message); }

// Number and message are used as given, even when the table has a text for that number.
void RaiseDBError(int32_t number, const std::string& message) { throw EDBError(number, message); }

void RaiseNetError(int32_t number) { throw ENetError(number); }

void RaiseUnknownError(int32_t number) { throw ENetProtocolError(number); }

void RaiseNotSupported() { throw Exception(net_msg::sNotSupported); }

}  // namespace kw
