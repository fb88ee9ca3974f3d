/*
 * Turns the text that names a server into a list of addresses. BuildAddressList looks at the first
 * significant character: an opening parenthesis sends the text through the descriptor parser and
 * DescriptionCollector, which flattens the node tree into descriptions with their addresses, and
 * other text is split as a host list. Both paths append to the caller's list and leave its earlier
 * entries in place. Values that belong to a whole description, such as the SID, are copied into
 * each of its addresses, so an entry stands on its own.
 */
#include "oracle/direct/OraNetAddress.h"

#include "base/KwStrUtils.h"
#include "oracle/OraParser.h"
#include "oracle/direct/OraNetErrors.h"

namespace kw {
namespace {

// The casts matter where char is signed: a byte of 0x80 or more would otherwise be negative,
// compare below the space and be cut off.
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

// Returns at least one item, since empty pieces are kept: "" gives one empty item and "a,,b" gives
// three. AddHostList relies on this to pair hosts and ports by position.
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

// Collects the descriptions of a read descriptor in text order: a
// DESCRIPTION group starts one, an ADDRESS group an address of the latest
// one; the other values go to the latest description and address.
class DescriptionCollector {
 public:
  std::vector<Description> Collect(const TTNSNode& root) {
    Visit(root);
    // A member is not moved implicitly on return, hence std::move. It empties the collector, which
    // therefore serves for one tree.
    return std::move(descriptions_);
  }

 private:
  [[noreturn]] static void Fail() { RaiseOraError(oraCannotResolve); }

  // The reader bounds the depth, so this recursion is bounded too.
  void Visit(const TTNSNode& node) {
    if (node.Name == "DESCRIPTION") {
      descriptions_.emplace_back();
    } else if (node.Name == "ADDRESS") {
      if (descriptions_.empty()) Fail();
      descriptions_.back().Addresses.emplace_back();
    }
    // A node without children is a leaf whose value is stored. An empty group also lands here and
    // is ignored, because Store does not know its name.
    if (!node.HasChildren()) {
      Store(node.Name, node.Value);
      return;
    }
    for (const auto& child : node.Children) Visit(*child);
  }

  void Store(const std::string& keyword, const std::string& value) {
    // Values outside any description are dropped, whereas an ADDRESS there fails in Visit.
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

  std::vector<Description> descriptions_;
};

// A descriptor that does not read (bad syntax, or nesting deeper than any
// real descriptor) is refused like one that does not resolve.
std::vector<Description> ReadDescriptions(const std::string& text) {
  std::unique_ptr<TTNSNode> root;
  try {
    root = ParseTNSDescriptor(text);
  } catch (const ETNSDescriptorError&) {
    RaiseOraError(oraCannotResolve);
  }
  return DescriptionCollector().Collect(*root);
}

void AddDescriptor(const std::string& text, TNetAddressList& list) {
  for (const Description& d : ReadDescriptions(text)) {
    for (const DescAddress& a : d.Addresses) {
      // The upper-case copy serves the comparison only; the entry keeps the spelling of the text.
      // An address without a protocol is accepted, and one with another protocol is skipped
      // without an error, so the list may gain nothing.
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
  // A single host keeps the parsed object itself, with everything SetServerName put there. Several
  // hosts get new objects with the fields copied below.
  if (hosts.size() == 1) {
    list.push_back(std::move(parsed));
    return;
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    auto address = std::make_unique<TNetAddress>();
    address->Protocol = parsed->Protocol;
    address->Host = hosts[i];
    // Hosts a,b,c with ports 1521,1522 give a 1521 and b 1522, while c keeps the port a new
    // TNetAddress starts with. With the single port 1521 all three get it.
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
  // A descriptor may follow "#" comment lines.
  size_t first = 0;
  // The scan only finds out which form the text has; the whole trimmed text is passed on. For "#
  // x", a newline and "(", the inner loop stops at the newline, the outer one steps over it, and
  // first ends on the parenthesis.
  while (first < text.size() && (uint8_t(text[first]) <= ' ' || text[first] == '#')) {
    if (text[first] == '#')
      while (first < text.size() && text[first] != '\n') ++first;
    else
      ++first;
  }
  if (first < text.size() && text[first] == '(')
    AddDescriptor(text, list);
  else
    AddHostList(text, list);
}

}  // namespace kw
