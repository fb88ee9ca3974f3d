// Calendar and Internet-date routines checked against Python's datetime and
// email.utils as a reference peer.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "TestNeeds.h"
#include "base/KwDateUtils.h"
#include "base/KwInternetDate.h"

namespace kw {
namespace {

// Runs a Python script and returns its standard output; empty when Python
// is not available.
std::string RunPython(const std::string& script, const std::string& input = "") {
  char path[] = "/tmp/kw_date_peer_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::string();
  FILE* f = fdopen(fd, "w");
  std::fputs(input.c_str(), f);
  std::fclose(f);
  const std::string command = "python3 -c '" + script + "' < " + path + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  std::remove(path);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(DatePeer, CalendarMatchesPythonOrdinals) {
  // Python's proleptic Gregorian ordinal has 0001-01-01 = 1, as our day
  // numbers do; isoweekday 7 = Sunday.
  const std::string out = RunPython(
      "import datetime,random\n"
      "r=random.Random(7)\n"
      "days=[1,2,59,60,61,365,366,693594,693595,730120,3652059]+[r.randint(1,3652059) for _ in range(3000)]\n"
      "for n in days:\n"
      "  d=datetime.date.fromordinal(n)\n"
      "  print(n,d.year,d.month,d.day,d.isoweekday()%7+1)\n");
  KW_NEED(!out.empty(), "python3 not available");
  int checked = 0;
  for (const std::string& line : Lines(out)) {
    std::istringstream in(line);
    int n, y, m, d, dow;
    in >> n >> y >> m >> d >> dow;
    const TDateTime value = EncodeDate(y, m, d);
    ASSERT_EQ(value, n - DateDelta) << line;
    int y2, m2, d2, dow2;
    DecodeDateFully(value, y2, m2, d2, dow2);
    ASSERT_EQ(y2 * 10000 + m2 * 100 + d2, y * 10000 + m * 100 + d) << line;
    ASSERT_EQ(dow2, dow) << line;
    const TTimeStamp noon = DateTimeToTimeStamp(ComposeDateTime(value, 0.5));
    ASSERT_EQ(noon.Date, n) << line;
    ASSERT_EQ(noon.Time, MSecsPerDay / 2) << line;
    ++checked;
  }
  EXPECT_GT(checked, 3000);
}

TEST(DatePeer, InternetDatesBothWays) {
  // Python writes the three HTTP forms of random instants; we read them.
  const std::string out = RunPython(
      "import random,time,email.utils\n"
      "r=random.Random(11)\n"
      "for _ in range(500):\n"
      "  t=r.randint(-2208988800,4102444799)\n"
      "  g=time.gmtime(t)\n"
      "  print(t, email.utils.formatdate(t,usegmt=True), \"|\", time.strftime(\"%A, %d-%b-%y %H:%M:%S GMT\",g), \"|\", time.asctime(g))\n");
  KW_NEED(!out.empty(), "python3 not available");
  std::string written;
  int checked = 0;
  for (const std::string& line : Lines(out)) {
    const size_t space = line.find(' ');
    const long long t = std::stoll(line.substr(0, space));
    const TDateTime expected = 25569 + static_cast<double>(t) / 86400.0;
    std::vector<std::string> forms;
    std::string rest = line.substr(space + 1);
    while (true) {
      const size_t bar = rest.find(" | ");
      forms.push_back(rest.substr(0, bar));
      if (bar == std::string::npos) break;
      rest = rest.substr(bar + 3);
    }
    ASSERT_EQ(forms.size(), 3u) << line;
    // RFC 850 has a two-digit year: only years 1950..2049 come back.
    const TDateTime rfc850Expected = expected;
    int y, m, d;
    DecodeDate(expected, y, m, d);
    for (size_t i = 0; i < forms.size(); ++i) {
      if (i == 1 && (y < 1950 || y > 2049)) continue;
      const TDateTime parsed = ParseInternetDate(forms[i]);
      ASSERT_NEAR(parsed, i == 1 ? rfc850Expected : expected, 0.5 / 86400.0) << forms[i];
    }
    EXPECT_EQ(FormatHttpDate(expected), forms[0]) << line;
    written += FormatHttpDate(expected) + "\n";
    ++checked;
  }
  EXPECT_EQ(checked, 500);
  // Python reads what we write.
  const std::string back = RunPython(
      "import sys,email.utils,calendar\n"
      "for line in sys.stdin:\n"
      "  print(calendar.timegm(email.utils.parsedate_tz(line.strip())[:9]))\n",
      written);
  const std::vector<std::string> ours = Lines(written);
  const std::vector<std::string> theirs = Lines(back);
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    const TDateTime value = 25569 + std::stoll(theirs[i]) / 86400.0;
    EXPECT_EQ(FormatHttpDate(value), ours[i]);
  }
}

TEST(DatePeer, FormatLettersMatchStrftime) {
  const std::string out = RunPython(
      "import datetime,random\n"
      "r=random.Random(3)\n"
      "for _ in range(300):\n"
      "  d=datetime.datetime(r.randint(1,9999),r.randint(1,12),r.randint(1,28),r.randint(0,23),r.randint(0,59),r.randint(0,59),r.randint(0,999)*1000)\n"
      "  print(d.year,d.month,d.day,d.hour,d.minute,d.second,d.microsecond//1000, d.strftime(\"%a %A %b %B %d %m %H %I %M %S %p\"))\n");
  KW_NEED(!out.empty(), "python3 not available");
  for (const std::string& line : Lines(out)) {
    std::istringstream in(line);
    int y, mo, d, h, mi, s, ms;
    in >> y >> mo >> d >> h >> mi >> s >> ms;
    std::string expected;
    std::getline(in, expected);
    expected.erase(0, 1);
    const TDateTime v = EncodeDateTime(y, mo, d, h, mi, s, ms);
    const std::string ours = FormatDateTime("ddd dddd mmm mmmm dd mm hh", v) + " " +
                             FormatDateTime("hh AM/PM", v).substr(0, 2) + " " +
                             FormatDateTime("nn ss AM/PM", v);
    EXPECT_EQ(ours, expected) << line;
    int h2, mi2, s2, ms2;
    DecodeTime(v, h2, mi2, s2, ms2);
    EXPECT_EQ(ms2, ms) << line;
  }
}

}  // namespace
}  // namespace kw
