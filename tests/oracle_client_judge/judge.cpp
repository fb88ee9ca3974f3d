// Writes random NUMBER (text, integer, double), TIMESTAMP, TIMESTAMP WITH TIME ZONE and INTERVAL
// requests with this binding's images, and compares them with the answers
// of the Oracle JDBC driver (OraJudge.java).
//   judge_oracle_client gen <requests> <ours>
//   judge_oracle_client compare <requests> <ours> <theirs>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraNumber.h"
#include "oracle/client/OraTimeZone.h"

namespace {

// Compare matches answers as plain strings, so the case of the digits and the single spaces
// between bytes are part of the format the driver side must produce.
std::string Hex(const kw::TBytes& b) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
    s += buf;
  }
  return s;
}

std::string Ts(int y, int mo, int d, int h, int mi, int s, uint32_t ns) {
  return std::to_string(y) + " " + std::to_string(mo) + " " + std::to_string(d) + " " +
         std::to_string(h) + " " + std::to_string(mi) + " " + std::to_string(s) + " " +
         std::to_string(ns);
}

// Writes each request and this binding's answer in step, one line to each file, because Compare
// pairs them by line position alone. A path that skips a case must do so before writing to either
// file. Returns 1 if a region value does not read back as the local time it was made from.
int Generate(const char* requestsPath, const char* oursPath) {
  std::ofstream req(requestsPath), ours(oursPath);
  // The fixed seed makes runs repeatable. Adding or removing a draw changes the requests that
  // follow it.
  std::mt19937_64 rng(20261214);
  auto pick = [&](uint64_t n) { return rng() % n; };
  // NUMBER from decimal text.
  for (int i = 0; i < 3000; ++i) {
    const int sig = 1 + static_cast<int>(pick(39));
    std::string digits;
    for (int k = 0; k < sig; ++k) digits.push_back(static_cast<char>('0' + pick(10)));
    // A nonzero first digit keeps the number of significant digits at sig.
    digits[0] = static_cast<char>('1' + pick(9));
    const int point = static_cast<int>(pick(200)) - 100;
    std::string text;
    // The point may fall after, inside or before the digits: 123 with point 5 gives 12300, with 1
    // gives 1.23, and with -2 gives 0.00123.
    if (point >= sig) text = digits + std::string(static_cast<size_t>(point - sig), '0');
    else if (point > 0) text = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    else text = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (pick(2)) text = "-" + text;
    kw::TBytes image;
    kw::TOCINumber::FromText(text, image);
    req << "N " << text << "\n";
    ours << Hex(image) << "\n";
  }
  // NUMBER from 64-bit integers.
  for (int i = 0; i < 2000; ++i) {
    // Shifting by 0 to 63 bits spreads the magnitudes, so that short numbers turn up as well as
    // 19-digit ones; a negative value shrinks at most to -1.
    int64_t v = static_cast<int64_t>(rng()) >> pick(64);
    // The two extremes are forced, as random draws would hardly reach them. INT64_MIN has no
    // positive counterpart in 64 bits.
    if (i == 0) v = INT64_MIN;
    if (i == 1) v = INT64_MAX;
    kw::TBytes image;
    kw::TOCINumber::FromInt(image, v);
    req << "L " << v << "\n";
    ours << Hex(image) << "\n";
  }
  // NUMBER from doubles of up to 8 significant digits (the driver writes
  // the shortest digits that give the double back; for such values the
  // binding's 16-digit rounding agrees with it).
  for (int i = 0; i < 2000; ++i) {
    const int e = static_cast<int>(pick(14)) - 7;
    const double k = static_cast<double>(pick(100000000));
    // Negative exponents divide, because 10^7 is exact in a double and 10^-7 is not. The result is
    // then rounded once and is the double nearest to the decimal value.
    double v = e >= 0 ? k * std::pow(10.0, e) : k / std::pow(10.0, -e);
    if (pick(2)) v = -v;
    char text[40];
    // Seventeen significant digits identify a double exactly, so the driver starts from the same
    // value.
    std::snprintf(text, sizeof text, "%.17g", v);
    kw::TBytes image;
    kw::TOCINumber::FromReal(image, 8, v);
    req << "D " << text << "\n";
    ours << Hex(image) << "\n";
  }
  // TIMESTAMP.
  for (int i = 0; i < 2000; ++i) {
    const int y = 1600 + static_cast<int>(pick(8400)), mo = 1 + static_cast<int>(pick(12));
    const int d = 1 + static_cast<int>(pick(static_cast<uint64_t>(kw::DaysInMonth(y, mo))));
    const int h = static_cast<int>(pick(24)), mi = static_cast<int>(pick(60)), s = static_cast<int>(pick(60));
    // One request in three has no fraction; a plain random draw would almost never give zero.
    const uint32_t ns = pick(3) ? static_cast<uint32_t>(pick(1000000000)) : 0;
    kw::TOCIDateTime v(kw::OCI_DTYPE_TIMESTAMP);
    v.Construct(y, mo, d, h, mi, s, ns, "");
    req << "T " << Ts(y, mo, d, h, mi, s, ns) << "\n";
    ours << Hex(v.Image()) << "\n";
  }
  // TIMESTAMP WITH TIME ZONE by offset.
  for (int i = 0; i < 2000; ++i) {
    // Years end at 9899, so converting to UTC cannot push the value past year 9999.
    const int y = 1900 + static_cast<int>(pick(8000)), mo = 1 + static_cast<int>(pick(12));
    const int d = 1 + static_cast<int>(pick(static_cast<uint64_t>(kw::DaysInMonth(y, mo))));
    const int h = static_cast<int>(pick(24)), mi = static_cast<int>(pick(60)), s = static_cast<int>(pick(60));
    const uint32_t ns = static_cast<uint32_t>(pick(1000000000));
    const int quarter = static_cast<int>(pick(26 * 4)) - 12 * 4;  // -12:00 .. +13:45
    // Division and remainder both truncate toward zero, so the parts share one sign: -5 gives -1
    // hour and -15 minutes.
    const int zh = quarter / 4, zm = (quarter % 4) * 15;
    char zone[16];
    // The sign comes from quarter, not zh: for -00:45 the hour is 0 and would lose it.
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", quarter < 0 ? '-' : '+', std::abs(zh), std::abs(zm));
    kw::TOCIDateTime v(kw::OCI_DTYPE_TIMESTAMP_TZ);
    v.Construct(y, mo, d, h, mi, s, ns, zone);
    req << "Z " << Ts(y, mo, d, h, mi, s, ns) << " " << zone << "\n";
    ours << Hex(v.Image()) << "\n";
  }
  // TIMESTAMP WITH TIME ZONE by region, away from offset changes.
  std::map<std::string, int> nameCount;
  for (int r = 0; r < kw::TimeZoneRegionCount(); ++r) ++nameCount[kw::TimeZoneRegionName(r)];
  for (int i = 0; i < 3000; ++i) {
    const int region = static_cast<int>(pick(static_cast<uint64_t>(kw::TimeZoneRegionCount())));
    const std::string name = kw::TimeZoneRegionName(region);
    // A name on several rows does not tell which id the driver will choose. A name without a slash
    // is left out because Compare recognizes region requests by the slash. Skipped draws are not
    // replaced, so fewer than 3000 requests are written.
    if (nameCount[name] > 1 || name.find('/') == std::string::npos) continue;
    // 1970 .. 2024: past rules, on which the two zone databases agree.
    const int y = 1970 + static_cast<int>(pick(55)), mo = 1 + static_cast<int>(pick(12));
    const int d = 1 + static_cast<int>(pick(28));
    const int h = static_cast<int>(pick(24)), mi = static_cast<int>(pick(60)), s = static_cast<int>(pick(60));
    // The UTC instant of the local time, stable over six hours around it.
    int uy = y, umo = mo, ud = d, uh = h, umi = mi;
    // The lookup expects UTC but gets local time here, so this is only a first guess; the loop
    // below confirms or rejects it.
    const int guess = kw::RegionOffsetMinutesAt(region, y, mo, d, h, mi, s);
    // With false the offset is taken away, which turns local time into UTC; with true, as below,
    // it is added.
    kw::ShiftOraDateTime(uy, umo, ud, uh, umi, guess, false);
    bool stable = true;
    // A different offset at one of these points means a change is near, where a local time can be
    // skipped or occur twice. Such draws are dropped. Delta 0 checks the guess at the computed
    // instant itself.
    for (int delta : {-360, -180, 0, 180, 360}) {
      int ty = uy, tmo = umo, td = ud, th = uh, tmi = umi;
      kw::ShiftOraDateTime(ty, tmo, td, th, tmi, delta, true);
      stable = stable && kw::RegionOffsetMinutesAt(region, ty, tmo, td, th, tmi, s) == guess;
    }
    if (!stable) continue;
    const int id = kw::TimeZoneRegionId(region);
    // The image is put together by hand, with the fields in UTC and the region id in the last two
    // bytes, without going through Construct.
    kw::TBytes image(13, 0);
    kw::SetOraDate(image, uy, umo, ud);
    kw::SetOraTime(image, uh, umi, s, 0);
    // Id 365, for example, gives 0x80 | 5 = 0x85 here and 45 << 2 = 0xB4 in the next byte.
    image[11] = static_cast<uint8_t>(0x80 | (id >> 6));
    image[12] = static_cast<uint8_t>((id & 0x3F) << 2);
    // And the value reads back as the local time it was made from.
    kw::TOCIDateTime v(kw::OCI_DTYPE_TIMESTAMP_TZ);
    v.Image() = image;
    int ly, lmo, ld, lh, lmi, ls;
    uint32_t lns;
    v.GetDate(ly, lmo, ld);
    v.GetTime(lh, lmi, ls, lns);
    // Seconds are not compared, as the shift works in whole minutes and does not touch them.
    if (ly != y || lmo != mo || ld != d || lh != h || lmi != mi) {
      std::cerr << "region value does not read back: " << name << "\n";
      return 1;
    }
    req << "Z " << Ts(y, mo, d, h, mi, s, 0) << " " << name << "\n";
    ours << Hex(image) << "\n";
  }
  // INTERVALs.
  for (int i = 0; i < 1500; ++i) {
    const bool negative = pick(2);
    const std::string sign = negative ? "-" : "";
    const int64_t days = static_cast<int64_t>(pick(1000000000));
    // The digits after the point are not padded with zeros, so a draw of 5 is written as .5, which
    // is five tenths of a second and not five nanoseconds.
    const std::string text = sign + std::to_string(days) + " " + std::to_string(pick(24)) + ":" +
                             std::to_string(pick(60)) + ":" + std::to_string(pick(60)) + "." +
                             std::to_string(pick(1000000000));
    kw::TOCIIntervalDS ds;
    // Nine digits cover the largest draw, 999999999, and the precision is set before the text is
    // parsed.
    ds.SetLeadingPrecision(9);
    ds.FromText(text);
    req << "DS " << text << "\n";
    ours << Hex(ds.Image()) << "\n";
    const std::string ym = sign + std::to_string(pick(1000000000)) + "-" + std::to_string(pick(12));
    kw::TOCIIntervalYM v;
    v.SetLeadingPrecision(9);
    v.FromText(ym);
    req << "YM " << ym << "\n";
    ours << Hex(v.Image()) << "\n";
  }
  return 0;
}

// Walks the three files line by line. A missing driver answer counts as a failure, so an answer
// file that was cut short cannot pass.
int Compare(const char* requestsPath, const char* oursPath, const char* theirsPath) {
  std::ifstream req(requestsPath), ours(oursPath), theirs(theirsPath);
  std::string r, a, b;
  int passed = 0, failed = 0, skipped = 0;
  while (std::getline(req, r)) {
    std::getline(ours, a);
    if (!std::getline(theirs, b)) {
      std::cerr << "the driver gave no answer for: " << r << "\n";
      ++failed;
      continue;
    }
    const bool region = r[0] == 'Z' && r.find('/') != std::string::npos;
    // Only region requests may be skipped; an ERR answer to another kind of request differs from
    // our hex and counts as failed.
    if (b.rfind("ERR", 0) == 0 && region) {
      ++skipped;  // a zone name the driver's Java does not know
    } else if (a == b) {
      ++passed;
    } else {
      // Details stop once 20 failures have been counted, while the counting goes on.
      if (failed < 20) std::cerr << r << "\n  ours:   " << a << "\n  driver: " << b << "\n";
      ++failed;
    }
  }
  std::cout << "oracle_client_judge: " << passed << " passed, " << failed << " failed, " << skipped
            << " skipped\n";
  // At least one match is required, so an empty request file or a run where everything was skipped
  // does not succeed.
  return failed == 0 && passed > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "gen") return Generate(argv[2], argv[3]);
  if (argc == 5 && std::string(argv[1]) == "compare") return Compare(argv[2], argv[3], argv[4]);
  std::cerr << "usage: judge_oracle_client gen REQ OURS | compare REQ OURS THEIRS\n";
  // Status 2 sets a usage error apart from the 1 that a failed run returns.
  return 2;
}
