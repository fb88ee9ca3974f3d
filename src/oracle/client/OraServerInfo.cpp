/*
 * Keeps the parts of a server address and converts between them and one connection text.
 * SetServerName splits a text into the public fields and GetServerName joins them again, with each
 * part optional. UseDefaults lets the code supply a value for an empty part without storing it, so
 * the fields stay empty. SID and ServiceName exclude each other when the text is built.
 */
#include "oracle/client/OraServerInfo.h"

#include <cctype>
#include <vector>

#include "base/KwErrors.h"

namespace kw {

namespace {

const char kBothDefined[] = "SID and Service Name cannot be defined at the same time";
const char kInvalidSid[] = "Invalid SID or Service Name";

std::string UpperPrefix(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

void TDirectServerInfo::Clear() {
  Host.clear();
  Port.clear();
  SID.clear();
  ServiceName.clear();
}

std::string TDirectServerInfo::GetProtocol() const {
  return Protocol.empty() && UseDefaults ? "TCP" : Protocol;
}

std::string TDirectServerInfo::GetHost() const {
  return Host.empty() && UseDefaults ? "localhost" : Host;
}

std::string TDirectServerInfo::GetPort() const {
  return Port.empty() && UseDefaults ? "1521" : Port;
}

// The default applies only while no service name is set, so a caller never gets orcl next to a
// service name.
std::string TDirectServerInfo::GetSID() const {
  return SID.empty() && UseDefaults && ServiceName.empty() ? "orcl" : SID;
}

std::string TDirectServerInfo::GetServerName() const {
  if (!SID.empty() && !ServiceName.empty()) throw Exception(kBothDefined);
  std::string tail;
  // The text grows from its end: once a later part exists, port and host are filled in even with
  // UseDefaults off. SID x alone gives localhost:1521:x, while a host alone stays just the host.
  if (!SID.empty()) tail = ":" + SID;
  else if (!ServiceName.empty()) tail = "/" + ServiceName;
  else if (UseDefaults) tail = ":orcl";
  if (!Port.empty()) tail = ":" + Port + tail;
  else if (!tail.empty()) tail = ":1521" + tail;
  if (!Host.empty()) tail = Host + tail;
  else if (!tail.empty()) tail = "localhost" + tail;
  if (!Protocol.empty()) return Protocol + "://" + tail;
  if (UseDefaults) return "TCP://" + tail;
  return tail;
}

void TDirectServerInfo::SetServerName(const std::string& text) {
  Clear();
  std::string used = text;
  const size_t scheme = text.find("://");
  if (scheme != std::string::npos) {
    Protocol = text.substr(0, scheme);
    used = text.substr(scheme + 3);
  } else {
    Protocol.clear();
  }
  // Cut up to two parts off the end at ':' or '/'; a part after '/' keeps
  // its '/'.
  std::vector<std::string> parts;
  // Going backwards and stopping after two cuts leaves further separators in the host: a:b:c:d
  // gives host a:b, port c and SID d.
  size_t end = used.size();
  int found = 0;
  for (size_t i = used.size(); i > 0 && found < 2; --i) {
    const char c = used[i - 1];
    if (c == ':' || c == '/') {
      parts.insert(parts.begin(), c == '/' ? used.substr(i - 1, end - (i - 1)) : used.substr(i, end - i));
      end = i - 1;
      ++found;
    }
  }
  parts.insert(parts.begin(), used.substr(0, end));
  // h/svc has no port, so an empty one goes in between to move /svc to the third place.
  if (parts.size() == 2 && !parts[1].empty() && parts[1][0] == '/') parts.insert(parts.begin() + 1, "");
  if (!parts[0].empty()) Host = parts[0];
  if (parts.size() > 1 && !parts[1].empty()) Port = parts[1];
  if (parts.size() > 2 && !parts[2].empty()) {
    const std::string& third = parts[2];
    if (third.find('=') != std::string::npos) {
      if (UpperPrefix(third, 4) == "SID=") SID = third.substr(4);
      else if (UpperPrefix(third, 3) == "SN=") ServiceName = third.substr(3);
      else throw Exception(kInvalidSid);
    } else if (third[0] == '/') {
      ServiceName = third.substr(1);
    } else {
      SID = third;
    }
  }
}

}  // namespace kw
