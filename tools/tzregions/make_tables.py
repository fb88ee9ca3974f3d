#!/usr/bin/env python3
"""Builds src/oracle/client/OraTimeZoneData.cpp.

Inputs:
  zoneids.tsv  - "id<TAB>name" of every region id, as printed by ZoneIds.java
                 (run against the Oracle JDBC thin driver's zone-id map; see
                 README.md).
  the system's tzdata (/usr/share/zoneinfo, Debian package tzdata) for the
  UTC offsets of each region from 1800 to 2040.

Usage: make_tables.py [zoneids.tsv] [output.cpp]
"""
import datetime as dt
import os
import struct
import sys
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
ZONEINFO = "/usr/share/zoneinfo"
START = dt.datetime(1800, 1, 1, tzinfo=dt.timezone.utc)
END = dt.datetime(2041, 1, 1, tzinfo=dt.timezone.utc)
EPOCH = dt.datetime(1899, 12, 30, tzinfo=dt.timezone.utc)

# Names the region map keeps that tzdata dropped, and the tzdata zone that
# has their rules. Regions with neither are left out.
ALIASES = {
    "Canada/East-Saskatchewan": "America/Regina",
    "US/Pacific-New": "America/Los_Angeles",
    "CST": "CST6CDT",
    "PST": "PST8PDT",
}


def trunc_minutes(seconds):
    return int(seconds / 60)  # towards zero, as LMT offsets are cut


def read_tzif(path):
    """(transitions as unix seconds, offsets in seconds, initial offset)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"TZif":
        raise ValueError(path)
    version = data[4]

    def header(off):
        return struct.unpack(">6l", data[off + 20:off + 44])

    isutc, isstd, leap, timecnt, typecnt, charcnt = header(0)
    size32 = 44 + timecnt * 5 + typecnt * 6 + charcnt + leap * 8 + isstd + isutc
    if version >= ord("2"):
        off = size32
        isutc, isstd, leap, timecnt, typecnt, charcnt = header(off)
        p = off + 44
        times = struct.unpack(">%dq" % timecnt, data[p:p + 8 * timecnt])
        p += 8 * timecnt
    else:
        p = 44
        times = struct.unpack(">%dl" % timecnt, data[p:p + 4 * timecnt])
        p += 4 * timecnt
    idx = data[p:p + timecnt]
    p += timecnt
    types = [struct.unpack(">lBB", data[p + 6 * i:p + 6 * i + 6]) for i in range(typecnt)]
    offsets = [types[i][0] for i in idx]
    # The offset before the first transition: the first non-DST type.
    initial = types[0][0]
    for t in types:
        if t[1] == 0:
            initial = t[0]
            break
    return list(times), offsets, initial


def days(ts):
    return (ts - EPOCH.timestamp()) / 86400.0


def transitions(name):
    source = ALIASES.get(name, name)
    path = os.path.join(ZONEINFO, source)
    if not os.path.isfile(path):
        return None
    times, offsets, initial = read_tzif(path)
    start, end = START.timestamp(), END.timestamp()
    cur = initial
    for t, o in zip(times, offsets):
        if t <= start:
            cur = o
    entries = [(days(start), trunc_minutes(cur))]
    last_t = start
    for t, o in zip(times, offsets):
        if start < t < end:
            entries.append((days(t), trunc_minutes(o)))
            last_t = t
    # Rules past the file's explicit list (its footer): sample by day and
    # find each change to the second.
    zone = zoneinfo.ZoneInfo(source)

    def off_at(ts):
        return trunc_minutes(dt.datetime.fromtimestamp(ts, dt.timezone.utc)
                             .astimezone(zone).utcoffset().total_seconds())

    ts = max(last_t, times[-1] if times else start) + 1
    prev = off_at(ts)
    while ts < end:
        nxt = ts + 86400
        o = off_at(nxt)
        if o != prev:
            lo, hi = ts, nxt
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if off_at(mid) == prev:
                    lo = mid
                else:
                    hi = mid
            if hi < end:
                entries.append((days(hi), o))
            prev = o
        ts = nxt
    # Keep only real changes.
    out = [entries[0]]
    for e in entries[1:]:
        if e[1] != out[-1][1]:
            out.append(e)
    return out


def standard_offset(name):
    zone = zoneinfo.ZoneInfo(ALIASES.get(name, name))
    for month in (1, 7):
        d = dt.datetime(2010, month, 15, 12, tzinfo=zone)
        if not d.dst():
            return trunc_minutes(d.utcoffset().total_seconds())
    return trunc_minutes(dt.datetime(2010, 1, 15, 12, tzinfo=zone).utcoffset().total_seconds())


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "zoneids.tsv")
    dst = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        HERE, "..", "..", "src", "oracle", "client", "OraTimeZoneData.cpp")
    regions = []
    with open(src) as f:
        for line in f:
            rid, name = line.rstrip("\n").split("\t")
            rid = int(rid)
            tr = transitions(name)
            if tr is None:
                print("skipped (not in tzdata):", rid, name, file=sys.stderr)
                continue
            regions.append((rid, name, tr, standard_offset(name)))
    regions.sort(key=lambda r: r[0])
    lines = []
    w = lines.append
    w("// Generated by tools/tzregions/make_tables.py from the region ids of")
    w("// tools/tzregions/zoneids.tsv and the system tzdata. Do not edit.")
    w('#include "oracle/client/OraTimeZoneData.h"')
    w("")
    w("namespace kw::oratz {")
    w("")
    w("const TTzTransition kTzTransitions[] = {")
    first = []
    n = 0
    for rid, name, tr, _ in regions:
        first.append(n)
        for inst, off in tr:
            w("    {%r, %d}," % (round(inst, 9), off))
            n += 1
    w("};")
    w("")
    w("const TTzRegion kTzRegions[] = {")
    for (rid, name, tr, _), f0 in zip(regions, first):
        w('    {%d, "%s", %d, %d},' % (rid, name, len(tr) - 1, f0))
    w("};")
    w("")
    w("const TTzRegionCode kTzRegionCodes[] = {")
    for rid, name, tr, std in regions:
        b11 = 0x80 | (rid >> 6)
        b12 = (rid & 0x3F) << 2
        code = (b12 << 8) | b11
        w("    {0x%04X, %d, %d},  // %d %s" % (code, int(std / 60), std - int(std / 60) * 60, rid, name))
    w("};")
    w("")
    w("const int kTzRegionCount = %d;" % len(regions))
    w("const int kTzTransitionCount = %d;" % n)
    w("const int kTzRegionCodeCount = %d;" % len(regions))
    w("")
    w("}  // namespace kw::oratz")
    with open(dst, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("regions", len(regions), "transitions", n, file=sys.stderr)


if __name__ == "__main__":
    main()
