#include "oracle/direct/OraNetDataTypes.h"

#include <algorithm>
#include <array>

#include "base/KwErrors.h"
#include "oracle/direct/OraNetSession.h"

namespace kw {
namespace {

constexpr int16_t kSelf = -1;  // converted to itself, universal representation
constexpr int16_t kNone = 0;   // not converted

// A run of types from..to sharing one rule.
struct Run {
  uint16_t from, to;
  int16_t conversion;
  uint8_t representation;
};

constexpr Run S(uint16_t t) { return {t, t, kSelf, 1}; }
constexpr Run S(uint16_t a, uint16_t b) { return {a, b, kSelf, 1}; }
constexpr Run C(uint16_t t, uint16_t c, uint8_t r) { return {t, t, int16_t(c), r}; }
constexpr Run N(uint16_t t) { return {t, t, kNone, 0}; }
constexpr Run N(uint16_t a, uint16_t b) { return {a, b, kNone, 0}; }

// The level-13 table, in the order it is sent.
constexpr Run kRuns[] = {
    S(1), C(2, 2, 10), S(8), C(12, 12, 10), S(23, 33), S(10, 11), S(40, 41), S(117), S(120), S(290, 294),
    S(298, 313), S(315, 323), S(327, 329), S(331), S(333, 346), S(348, 349), S(354, 355), S(359), S(363),
    S(380, 391), S(393, 401), S(404, 407), S(413, 427), S(429, 433), S(449, 450), S(454, 463), S(466, 486),
    S(490, 496), S(498, 502), S(509, 510), S(513, 514), S(516, 543), S(560), S(565), S(572, 576), S(578),
    S(580, 585), C(3, 2, 10), C(4, 2, 10), C(5, 1, 1), C(6, 2, 10), C(7, 2, 10), C(9, 1, 1), N(13, 14),
    C(15, 23, 1), N(16, 22), C(39, 120, 1), N(58), C(68, 2, 10), N(69, 70), N(74), N(76), C(91, 2, 10),
    C(94, 1, 1), C(95, 23, 1), S(96), C(97, 96, 1), S(100, 102), C(104, 11, 1), N(105), S(106), C(108, 109, 1),
    S(109), C(110, 111, 1), S(111, 115), C(116, 102, 1), N(118, 119), N(121, 123), N(136), S(146), N(147),
    C(152, 2, 10), C(153, 2, 10), C(154, 2, 10), C(155, 1, 1), C(156, 12, 10), C(172, 2, 10), S(178, 183),
    C(184, 12, 10), S(185, 190), N(191, 192), C(195, 112, 1), C(196, 113, 1), C(197, 114, 1), S(208), N(209),
    S(231), C(232, 231, 1), S(233), C(241, 109, 1), N(515), S(590, 592), S(613, 616), S(611), S(593, 605),
    S(622, 632),
};

std::vector<TNetDataTypeEntry> Expand() {
  std::vector<TNetDataTypeEntry> v;
  for (const Run& r : kRuns)
    for (uint32_t t = r.from; t <= r.to; ++t) {
      if (r.conversion == kSelf)
        v.push_back({uint16_t(t), uint16_t(t), 1});
      else
        v.push_back({uint16_t(t), uint16_t(r.conversion), r.representation});
    }
  return v;
}

void Append(TBytes& out, const TNetDataTypeEntry& e) {
  KW_ASSERT(e.Type > 0 && e.Type < 256 && e.Conversion < 256, "OraNetClasses");
  out.push_back(uint8_t(e.Type));
  out.push_back(uint8_t(e.Conversion));
  if (e.Conversion != 0) {
    out.push_back(uint8_t(e.Representation));
    out.push_back(0);
  }
}

// The level-13 entries of the one-byte types below limit, in their order,
// then every other type below limit converted to itself.
void AppendOneByteTypes(TBytes& out, uint16_t limit, std::array<bool, 256>& listed) {
  for (const TNetDataTypeEntry& e : NetDataTypeEntries())
    if (e.Type < limit) {
      Append(out, e);
      listed[e.Type] = true;
    }
  for (uint16_t t = 1; t < limit; ++t)
    if (!listed[t]) Append(out, {t, t, 1});
}

const TNetDataTypeEntry* Find(uint16_t type) {
  for (const TNetDataTypeEntry& e : NetDataTypeEntries())
    if (e.Type == type) return &e;
  return nullptr;
}

// Levels up to 4: the types 1 to 177 (the level-13 rules first), then of the
// later types only the four times and time stamps, and six that these
// servers must not convert.
TBytes BuildLevel4() {
  TBytes out;
  std::array<bool, 256> listed{};
  AppendOneByteTypes(out, 178, listed);
  for (uint16_t t : {178, 179, 180, 181}) Append(out, *Find(t));
  for (uint16_t t : {191, 192, 193, 194, 198, 209}) Append(out, {t, 0, 0});
  out.push_back(0);
  return out;
}

// Levels 5 to 12: the types 1 to 254 (the level-13 rules first), 255 not
// converted, the types 1 to 31 a second time in universal representation,
// and plain entries for the first ten types above 31 that the first listing
// converts into another type.
TBytes BuildLevel12() {
  TBytes out;
  std::array<bool, 256> listed{};
  AppendOneByteTypes(out, 255, listed);
  Append(out, {255, 0, 0});
  for (uint16_t t = 1; t <= 31; ++t) Append(out, {t, t, 1});
  int extra = 0;
  for (const TNetDataTypeEntry& e : NetDataTypeEntries())
    if (extra < 10 && e.Type > 31 && e.Type < 256 && e.Conversion != 0 && e.Conversion != e.Type) {
      Append(out, {e.Type, e.Type, 1});
      ++extra;
    }
  out.push_back(0);
  return out;
}

// Both directions of the wire-type pairs as 256-entry tables, built from
// the one list at compile time.
struct TWireTypeMaps {
  uint16_t ToExternal[256];
  uint8_t ToWire[256];
};

constexpr TWireTypeMaps BuildWireTypeMaps() {
  TWireTypeMaps m{};
  for (unsigned t = 0; t < 256; ++t) {
    m.ToExternal[t] = uint16_t(t);
    m.ToWire[t] = uint8_t(t);
  }
  for (const TNetWireTypePair& p : kNetWireTypePairs) {
    m.ToExternal[p.Wire] = p.External;
    m.ToWire[p.External & 0xFF] = p.Wire;
  }
  return m;
}

constexpr TWireTypeMaps kWireTypeMaps = BuildWireTypeMaps();

// Every external type of a pair fits one byte, and no two pairs share a
// type on either side.
constexpr bool PairsAreOneToOne() {
  for (const TNetWireTypePair& a : kNetWireTypePairs) {
    if (a.External > 0xFF) return false;
    for (const TNetWireTypePair& b : kNetWireTypePairs)
      if (&a != &b && (a.Wire == b.Wire || a.External == b.External)) return false;
  }
  return true;
}
static_assert(PairsAreOneToOne(), "wire-type pairs must be one to one");

}  // namespace

uint16_t ExternalTypeOfWire(uint8_t wire) { return kWireTypeMaps.ToExternal[wire]; }

uint8_t WireTypeOfExternal(uint16_t external) {
  return external > 0xFF ? uint8_t(external) : kWireTypeMaps.ToWire[external];
}

const std::vector<TNetDataTypeEntry>& NetDataTypeEntries() {
  static const std::vector<TNetDataTypeEntry> entries = Expand();
  return entries;
}

const TBytes& NetDataTypeTableLevel4() {
  static const TBytes table = BuildLevel4();
  return table;
}

const TBytes& NetDataTypeTableLevel12() {
  static const TBytes table = BuildLevel12();
  return table;
}

void WriteNetDataTypeTable(TNetTtc& ttc, uint8_t ttcLevel) {
  if (ttcLevel <= 4) {
    const TBytes& t = NetDataTypeTableLevel4();
    KW_ASSERT(t.size() == 693, "OraNetClasses");
    ttc.WriteBytes(t.data(), t.size());
    return;
  }
  if (ttcLevel <= 12) {
    const TBytes& t = NetDataTypeTableLevel12();
    KW_ASSERT(t.size() == 1133, "OraNetClasses");
    ttc.WriteBytes(t.data(), t.size());
    return;
  }
  ttc.SetIntegerRep(0, 0, 1, 1);
  for (const TNetDataTypeEntry& e : NetDataTypeEntries()) {
    ttc.WriteUB2(e.Type);
    ttc.WriteUB2(e.Conversion);
    if (e.Conversion != 0) {
      ttc.WriteUB2(e.Representation);
      ttc.WriteUB2(0);  // reserved
    }
  }
  ttc.WriteUB2(0);  // end of the list
}

}  // namespace kw
