// The connect string that connect() builds from its arguments, and the form
// of it that may be shown (secrets masked).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kw {

// The positional text, then ";" and the keyword pairs joined by ";". A
// value that holds ";", "=", a double quote or blanks at its ends is
// written in double quotes (inner quotes doubled), so it stays one value.
// A key holding ";", "=" or a double quote raises "invalid connection
// parameter name: %s".
std::string JoinConnectArguments(const std::string& positional,
                                 const std::vector<std::pair<std::string, std::string>>& keywords);

// The value as the connect-string parser reads it back.
std::string QuoteConnectValue(const std::string& value);

// The text with the values of password keys replaced by "***"; a text that
// does not parse gives "<hidden>".
std::string MaskConnectString(const std::string& text);

}  // namespace kw
