// Oracle character-set ids and the default format models of time stamps.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwFormatSettings.h"

namespace kw {

int GetMaxCharSize(int charsetId);
int GetCharUnitSize(int charsetId);
// 873 for client versions 9000 and above, 871 for 8000-8999, 870 for
// 7000-7999, 0 below.
int GetUTF8CharsetId(int version);
// The Oracle character-set id of a code page, 0 when there is none.
int CodePageToCharsetId(int codePage, int version);

// The default Oracle format model of TIMESTAMP values, from the process's
// short date and long time formats.
std::string GetTimeStampFormat(int withFraction);
std::string GetTimeStampFormat(int withFraction, const TFormatSettings& settings);
// The same with fractions and " TZH:TZM".
std::string GetTimeStampTZFormat(int precision);

}  // namespace kw
