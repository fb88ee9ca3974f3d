#include "oracle/direct/OraNetAddress.h"

#include "base/KwStrUtils.h"
#include "oracle/direct/OraNetErrors.h"

namespace kw {
namespace {

std::string TrimControl(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= ' ') ++b;
  while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(',', start);
    if (p == std::string::npos) {
      items.push_back(s.substr(start));
      return items;
    }
    items.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

struct DescAddress {
  std::string Protocol, Host, Port;
};

struct Description {
  std::vector<DescAddress> Addresses;
  std::string Server, SID, ServiceName, CertName;
};

// Scanner of connect-descriptor text; "#" starts a comment line.
class DescriptorParser {
 public:
  explicit DescriptorParser(const std::string& text) : text_(text) {}

  std::vector<Description> Parse() {
    SkipBlanks();
    ParseParen();
    SkipBlanks();
    if (pos_ != text_.size()) Fail();
    return std::move(descriptions_);
  }

 private:
  [[noreturn]] static void Fail() { RaiseOraError(oraCannotResolve); }

  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (uint8_t(c) <= ' ') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  void Expect(char c) {
    SkipBlanks();
    if (Peek() != c) Fail();
    ++pos_;
  }

  void ParseParen() {
    Expect('(');
    ParseEntry();
    Expect(')');
  }

  static bool IsKeywordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  }

  void ParseEntry() {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < text_.size() && IsKeywordChar(text_[pos_])) ++pos_;
    if (pos_ == start) Fail();
    std::string keyword = Upper(text_.substr(start, pos_ - start));
    Expect('=');
    if (keyword == "DESCRIPTION") {
      descriptions_.emplace_back();
    } else if (keyword == "ADDRESS") {
      if (descriptions_.empty()) Fail();
      descriptions_.back().Addresses.emplace_back();
    }
    SkipBlanks();
    if (Peek() == '(') {
      for (;;) {
        ParseParen();
        SkipBlanks();
        if (Peek() != '(') break;
      }
      return;
    }
    size_t vstart = pos_;
    while (pos_ < text_.size() && text_[pos_] != ')' && text_[pos_] != '(') ++pos_;
    if (pos_ >= text_.size() || text_[pos_] != ')') Fail();
    std::string value = TrimControl(text_.substr(vstart, pos_ - vstart));
    if (value.empty()) Fail();
    Store(keyword, value);
  }

  void Store(const std::string& keyword, const std::string& value) {
    if (descriptions_.empty()) return;
    Description& d = descriptions_.back();
    if (keyword == "PROTOCOL" || keyword == "HOST" || keyword == "PORT") {
      // A value before the description's first ADDRESS has nowhere to go.
      if (d.Addresses.empty()) Fail();
      DescAddress& a = d.Addresses.back();
      (keyword == "PROTOCOL" ? a.Protocol : keyword == "HOST" ? a.Host : a.Port) = value;
    } else if (keyword == "SID") {
      d.SID = value;
    } else if (keyword == "SERVICE_NAME") {
      d.ServiceName = value;
    } else if (keyword == "SERVER") {
      d.Server = value;
    } else if (keyword == "SSL_SERVER_CERT_DN") {
      d.CertName = value;
    }
  }

  const std::string& text_;
  size_t pos_ = 0;
  std::vector<Description> descriptions_;
};

void AddDescriptor(const std::string& text, TNetAddressList& list) {
  for (const Description& d : DescriptorParser(text).Parse()) {
    for (const DescAddress& a : d.Addresses) {
      std::string protocol = Upper(a.Protocol);
      if (!protocol.empty() && protocol != "TCP" && protocol != "TCPS") continue;
      auto address = std::make_unique<TNetAddress>();
      address->Protocol = a.Protocol;
      address->Host = a.Host;
      address->Port = a.Port;
      address->SID = d.SID;
      address->ServiceName = d.ServiceName;
      address->ServerKind = d.Server;
      address->CertName = d.CertName;
      list.push_back(std::move(address));
    }
  }
}

void AddHostList(const std::string& text, TNetAddressList& list) {
  auto parsed = std::make_unique<TNetAddress>();
  parsed->SetServerName(text);
  std::vector<std::string> hosts = SplitCommas(parsed->Host);
  std::vector<std::string> ports = SplitCommas(parsed->Port);
  if (hosts.size() == 1) {
    list.push_back(std::move(parsed));
    return;
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    auto address = std::make_unique<TNetAddress>();
    address->Protocol = parsed->Protocol;
    address->Host = hosts[i];
    if (i < ports.size())
      address->Port = ports[i];
    else if (ports.size() == 1)
      address->Port = ports[0];
    address->SID = parsed->SID;
    address->ServiceName = parsed->ServiceName;
    address->ServerKind = parsed->ServerKind;
    list.push_back(std::move(address));
  }
}

}  // namespace

void BuildAddressList(const std::string& serverText, TNetAddressList& list) {
  std::string text = TrimControl(serverText);
  if (!text.empty() && text[0] == '(')
    AddDescriptor(text, list);
  else
    AddHostList(text, list);
}

}  // namespace kw
