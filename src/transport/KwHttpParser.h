// Text work of the HTTP client: URI parts, header lines, comma-separated
// token lists and URL encoding. Positions are 0-based in C++; token
// comparisons ignore case.
#pragma once

#include <string>
#include <vector>

namespace kw {

class Encoding;

// Parts of a URI; the scheme keeps its ":", the port text its leading
// ":", params ";", query "?" and fragment "#".
struct TJtUrlParts {
  std::string Scheme, User, Password, Host, PortText, Path, Document, Params, Query, Fragment;
};

class TJtHttpParser {
 public:
  static TJtUrlParts ParseURL(const std::string& uri);
  // Name before the first ':' (unchanged) and the trimmed value after it;
  // without ':' the whole line is the name.
  static void ParseHeaderLine(const std::string& line, std::string& name, std::string& value);
  static std::vector<std::string> Split(const std::string& text, char separator);
  static bool ContainsToken(const std::string& token, const std::string& list);
  static std::string ReplaceToken(const std::string& list, const std::string& token,
                                  const std::string& replacement);
  static std::string UrlEncode(const std::string& text, const Encoding* encoding = nullptr);
  static bool IsUnreservedChar(char c);
  // n is 1-based; an empty text or an n beyond the fields gives "".
  static std::string GetField(const std::string& text, char separator, int n);
  static int GetFieldCount(const std::string& text, char separator);

  // Cuts the text from the first c to the end out of source and returns
  // it (without c when drop is set); empty when c does not occur.
  static std::string CutFrom(std::string& source, char c, bool drop);
};

std::string TrimText(const std::string& s);
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

}  // namespace kw
