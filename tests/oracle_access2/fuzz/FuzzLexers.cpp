// libFuzzer target over the text readers of the Oracle layer. The first
// byte chooses the reader, the second its options; the rest is the text.
//   0: TOraParser (text or stream); with every lexeme's exact text kept the
//      lexemes must join to the input.
//   1: the connect-descriptor reader; only ETNSDescriptorError may come out.
//   2: Oracle connect strings; a string that was applied writes a text that
//      applies to the same options (in Direct mode the same server, a port
//      left out being the default one) and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "oracle/OraConnectionString.h"
#include "oracle/OraParser.h"
#include "oracle/client/OraServerInfo.h"

namespace {

using namespace kw;

void Check(bool ok) {
  if (!ok) std::abort();
}

void LexOracle(uint8_t flags, const std::string& text) {
  const bool exact = (flags & 1) != 0;
  const bool stream = (flags & 2) != 0;
  std::istringstream in(text);
  std::unique_ptr<TOraParser> p = stream ? std::make_unique<TOraParser>(in, static_cast<int64_t>(text.size()))
                                         : std::make_unique<TOraParser>(text);
  if (exact) {
    p->OmitBlank = false;
    p->OmitComment = false;
    p->QuotedString = true;
    p->Uppercase = false;
  } else {
    p->OmitBlank = (flags & 4) != 0;
    p->OmitComment = (flags & 8) != 0;
    p->QuotedString = (flags & 16) != 0;
  }
  std::string joined;
  std::string lexeme;
  size_t count = 0;
  try {
    for (;;) {
      const int32_t code = p->GetNext(lexeme);
      if (code == lcEnd) break;
      joined += lexeme;
      Check(++count <= text.size() + 1);  // every lexeme takes text
    }
  } catch (const Exception&) {
    return;  // a character the lexer has no class for
  }
  if (exact) Check(joined == text);
}

void ReadDescriptor(uint8_t flags, const std::string& text) {
  try {
    auto node = ParseTNSDescriptor(text, 1 + flags % 80);
    Check(node != nullptr && !node->Name.empty());
  } catch (const ETNSDescriptorError& e) {
    Check(e.ErrorCode() == 12154);
  }
}

struct Owner {
  std::map<int32_t, Variant> values;
  std::unique_ptr<TConnectionStringBuilder> builder = TConnectionStringBuilder::Create<TOraConnectionStringBuilder>(
      [this](int32_t c) {
        auto it = values.find(c);
        return it == values.end() ? Variant::Null() : it->second;
      },
      [this](int32_t c, const Variant& v) { values[c] = v; });
};

// Two Direct-mode server texts name the same server: equal, or equal once
// a missing port is the default one.
bool SameServer(const std::string& a, const std::string& b) {
  if (a == b) return true;
  try {
    TDirectServerInfo x, y;
    x.SetServerName(a);
    y.SetServerName(b);
    for (TDirectServerInfo* info : {&x, &y})
      if (info->Port.empty()) info->Port = "1521";
    return x.GetServerName() == y.GetServerName();
  } catch (const std::exception&) {
    return false;
  }
}

void ApplyConnectString(const std::string& text) {
  Owner first;
  try {
    first.builder->SetConnectionString(text);
  } catch (const Exception&) {
    return;  // bad names and values are the caller's
  }
  const std::string written = first.builder->GetConnectionString();
  Owner second;
  second.builder->SetConnectionString(written);  // must not fail
  Check(second.builder->GetConnectionString() == written);
  const bool direct = VarToStr(first.values[1043]) == "True";
  for (const auto& [code, value] : first.values) {
    if (code == 3 && direct)
      Check(SameServer(VarToStr(second.values[code]), VarToStr(value)));
    else if (code == 1 || code == 2 || code == 3)
      Check(VarToStr(second.values[code]) == VarToStr(value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (data[0] % 3) {
    case 0:
      LexOracle(data[1], text);
      break;
    case 1:
      ReadDescriptor(data[1], text);
      break;
    default:
      ApplyConnectString(text);
      break;
  }
  return 0;
}
