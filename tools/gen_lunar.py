#!/usr/bin/python3
"""Generate core/lunar/lunar_table.inc, the Chinese lunar year table 1901-2050.

Usage:  /usr/bin/python3 tools/gen_lunar.py [output]      (default: core/lunar/lunar_table.inc)
Needs the Debian packages python3-ephem and python3-lunardate (only to regenerate;
the generated table is committed and the build does not run this script).

Source
------
The months are computed astronomically with PyEphem (Debian package python3-ephem),
following the rules of the Chinese calendar:

* a month begins on the civil day of the new moon;
* the month that contains the winter solstice is month 11;
* when 13 new moons begin between two such months, the first of them that contains
  no principal solar term (apparent geocentric solar longitude a multiple of 30 degrees)
  is the leap month and repeats the number of the month before it.

Days are counted in China Standard Time (UTC+8) from 1929 on, and in Beijing local
mean time (116 deg 25' E, UTC+7:45:40) before, which the calendars of those years used.
One historical exception is kept: the calendar of 1906, still reckoned with the old
method, began its 4th month on 24 April although the computed new moon fell late on
23 April (local time); see HISTORICAL_MONTH_STARTS.

Checks (the script stops with an error when one fails)
------------------------------------------------------
* the rows 1901, 2009, 2010, 2012 and 2050 equal their published values, and the
  lunar new year falls on the published dates listed in NEW_YEARS;
* decoding every generated row with the lookup routine of core/lunar (ported below as
  decode_row) gives the computed lunar month and day for every day 1901-01-01..2050-12-31;
* the month starts, lengths and leap months agree with the table of Debian's
  python3-lunardate (derived from the 'lunar' program) everywhere except the months
  listed in LUNARDATE_WRONG, where that table is known to be wrong; a listed
  difference that no longer appears is an error too, so the list stays true;
* the rows stay the same when all new moons move by 1 minute or all solar terms by
  2 minutes either way;
* events closer than 10 minutes to midnight are printed, for review.

Row layout (4 bytes a Gregorian year)
-------------------------------------
byte 0: bit 7 set when the month running on 1 January is month 12 (clear: month 11);
        bits 0-6 the day of 1 January in that month.
bytes 1-2: 16-bit mask, byte 1 high; bit 15 = the month running on 1 January, bit 14
        the next month, and so on; set = 30 days, clear = 29 days. Leap months have
        their own bit. Months of lunar years after 2050 are left clear (no date of the
        table reaches them).
byte 3: the number of the month that is followed by a leap month beginning in this
        Gregorian year (after 1 January); 0 when there is none. A leap month that is
        already running on 1 January is not named here: the lookup knows it from
        31 December of the year before.
"""

import datetime
import math
import os
import sys

try:
    import ephem
except ImportError:
    sys.exit("gen_lunar.py: needs the Debian package python3-ephem (run with /usr/bin/python3)")
try:
    import lunardate
except ImportError:
    sys.exit("gen_lunar.py: needs the Debian package python3-lunardate (run with /usr/bin/python3)")

FIRST_YEAR, LAST_YEAR = 1901, 2050
BEIJING_LMT_HOURS = (116 + 25 / 60) / 15   # 7:45:40
CST_FROM = datetime.datetime(1929, 1, 1)     # China Standard Time from 1929 on

# Months whose first day in the historical calendar differs from the computation:
# computed local date of the new moon -> the date the calendar used.
HISTORICAL_MONTH_STARTS = {
    datetime.date(1906, 4, 23): datetime.date(1906, 4, 24),
}

# Where python3-lunardate 0.2.0 is wrong: its months (start, days, number, leap) and the
# computed ones in their place. Each wrong month length also moves the next month's start.
# 1933: new moon 1933-07-23 00:03 CST, so the leap 5th month has 30 days.
# 1954: new moon 1954-11-25 20:30 CST, so the 10th month has 29 days.
# 1956: new moon 1956-12-02 16:12 CST, so the 10th month has 29 days (fixed upstream later).
# 1978: new moon 1978-09-03 00:09 CST, so the 7th month has 30 days.
_D = datetime.date
LUNARDATE_WRONG = {
    (_D(1933, 6, 23), 29, 5, True), (_D(1933, 7, 22), 30, 6, False),
    (_D(1954, 10, 27), 30, 10, False), (_D(1954, 11, 26), 29, 11, False),
    (_D(1956, 11, 3), 30, 10, False), (_D(1956, 12, 3), 29, 11, False),
    (_D(1978, 8, 4), 29, 7, False), (_D(1978, 9, 2), 30, 8, False),
}
COMPUTED_INSTEAD = {
    (_D(1933, 6, 23), 30, 5, True), (_D(1933, 7, 23), 29, 6, False),
    (_D(1954, 10, 27), 29, 10, False), (_D(1954, 11, 25), 30, 11, False),
    (_D(1956, 11, 3), 29, 10, False), (_D(1956, 12, 2), 30, 11, False),
    (_D(1978, 8, 4), 30, 7, False), (_D(1978, 9, 3), 29, 8, False),
}

EXPECTED_ROWS = {
    1901: (0x0B, 0x52, 0xBA, 0x00),
    2009: (0x86, 0xE4, 0xAE, 0x05),
    2010: (0x11, 0xEA, 0x56, 0x00),
    2012: (0x88, 0x5A, 0xAA, 0x04),
    2050: (0x88, 0x2A, 0xD8, 0x03),
}

NEW_YEARS = [datetime.date(*d) for d in (
    (1901, 2, 19), (1916, 2, 3), (1950, 2, 17), (2000, 2, 5), (2012, 1, 23),
    (2024, 2, 10), (2030, 2, 3), (2050, 1, 23))]


def zone_hours(t):
    return 8.0 if ephem.Date(t).datetime() >= CST_FROM - datetime.timedelta(hours=8) else BEIJING_LMT_HOURS


def local_time(t):
    return ephem.Date(t + zone_hours(t) / 24).datetime()


def minutes_from_midnight(t):
    lt = local_time(t)
    m = lt.hour * 60 + lt.minute + lt.second / 60
    return min(m, 1440 - m)


def sun_longitude(t):
    """Apparent geocentric ecliptic longitude of the sun, equinox of date, degrees."""
    sun = ephem.Sun()
    sun.compute(t, epoch=t)
    ecl = ephem.Ecliptic(ephem.Equatorial(sun.g_ra, sun.g_dec, epoch=t), epoch=t)
    return math.degrees(float(ecl.lon))


def solve_term(t, target):
    t = ephem.Date(t)
    for _ in range(40):
        diff = (target - sun_longitude(t) + 180) % 360 - 180
        t = ephem.Date(t + diff / 360 * 365.2422)
        if abs(diff) < 1e-8:
            break
    return t


def compute_months(moon_shift=0.0, term_shift=0.0):
    """All lunar months from late 1899 to late 2051: list of dicts start/length/number/leap/year.
    The shifts (minutes) move every new moon or solar term, to test how firm the result is."""
    start, end = ephem.Date('1899/9/1'), ephem.Date('2052/4/1')
    moons, t = [], start
    while t < end:
        t = ephem.next_new_moon(t)
        moons.append(t)
        t = ephem.Date(t + 1)
    terms, lon = [], 270
    t = solve_term(ephem.Date('1899/12/22'), lon)
    while t < end:
        terms.append((t, lon))
        lon = (lon + 30) % 360
        t = solve_term(t + 30.4, lon)

    moons = [ephem.Date(m + moon_shift / 1440) for m in moons]
    terms = [(ephem.Date(tt + term_shift / 1440), lo) for tt, lo in terms]
    starts = []
    for m in moons:
        d = local_time(m).date()
        starts.append(HISTORICAL_MONTH_STARTS.get(d, d))
    for wrong in HISTORICAL_MONTH_STARTS:
        if HISTORICAL_MONTH_STARTS[wrong] not in starts:
            sys.exit("historical month start %s no longer matches a computed new moon" % wrong)
    term_days = [(local_time(tt).date(), lo) for tt, lo in terms]

    def month_index(day):
        return max(i for i, s in enumerate(starts) if s <= day)

    def has_term(i):
        return any(starts[i] <= d < starts[i + 1] for d, _ in term_days)

    elevenths = [month_index(d) for d, lo in term_days if lo == 270]
    months = []
    for a, b in zip(elevenths, elevenths[1:]):
        leap_index = None
        if b - a == 13:
            leap_index = next(i for i in range(a + 1, b) if not has_term(i))
        elif b - a != 12:
            sys.exit("%d months between two winter solstices after %s" % (b - a, starts[a]))
        number = 11
        for i in range(a, b):
            leap = i == leap_index
            if i != a and not leap:
                number = number % 12 + 1
            months.append({'start': starts[i], 'length': (starts[i + 1] - starts[i]).days,
                           'number': number, 'leap': leap})
    year = None
    for m in months:
        if m['number'] == 1 and not m['leap']:
            year = m['start'].year
        m['year'] = year
    first_year = next(m['year'] for m in months if m['year'] is not None) - 1
    for m in months:
        if m['year'] is None:
            m['year'] = first_year

    close = [('new moon', local_time(m), minutes_from_midnight(m)) for m in moons
             if minutes_from_midnight(m) < 10]
    close += [('solar term %3d' % lo, local_time(tt), minutes_from_midnight(tt)) for tt, lo in terms
              if minutes_from_midnight(tt) < 10]
    return months, sorted(close, key=lambda c: c[1])


def build_row(months, year):
    jan1 = datetime.date(year, 1, 1)
    i = max(k for k, m in enumerate(months) if m['start'] <= jan1)
    first = months[i]
    if first['number'] not in (11, 12):
        sys.exit("%d: 1 January lies in month %d" % (year, first['number']))
    if first['leap'] and first['start'] == jan1:
        sys.exit("%d: a leap month begins on 1 January; the row cannot describe it" % year)
    b0 = (0x80 if first['number'] == 12 else 0) | ((jan1 - first['start']).days + 1)
    mask = 0
    for k in range(16):
        m = months[i + k]
        mask = (mask << 1) | (1 if m['length'] == 30 and m['year'] <= LAST_YEAR else 0)
    leap_after = 0
    for k in range(1, 16):
        m = months[i + k]
        if m['leap'] and m['start'].year == year:
            leap_after = m['number']
    return (b0, mask >> 8, mask & 0xFF, leap_after)


def decode_row(rows, year, month, day):
    """The lookup of core/lunar: encoded month*100+day, negative inside a leap month."""
    if year < FIRST_YEAR or year > LAST_YEAR:
        return 0
    b0, b1, b2, leap_after = rows[year]
    mask = (b1 << 8) | b2
    numbers, lengths = [], []
    number, leap_pending, leap_done = (12 if b0 & 0x80 else 11), False, False
    for k in range(16):
        lengths.append(30 if mask & (0x8000 >> k) else 29)
        if k > 0:
            if leap_pending:
                number, leap_pending = -number, False
            else:
                number = abs(number) % 12 + 1
        numbers.append(number)
        if number > 0 and number == leap_after and not leap_done:
            leap_pending = leap_done = True
    d = (datetime.date(year, month, day) - datetime.date(year, 1, 1)).days
    first_day = b0 & 0x7F
    r = lengths[0] - first_day
    if d <= r:
        number = numbers[0]
        if year > FIRST_YEAR and decode_row(rows, year - 1, 12, 31) < 0:
            number = -number
        lunar_day = d + first_day
    else:
        for k in range(1, 16):
            if r + lengths[k] >= d:
                number, lunar_day = numbers[k], d - r
                break
            r += lengths[k]
    return (abs(number) * 100 + lunar_day) * (-1 if number < 0 else 1)


def lunardate_months():
    out, d = [], datetime.date(1900, 1, 31)
    for y in range(1900, 2100):
        for number, length, leap in lunardate.LunarDate._enumMonth(lunardate.yearInfos[y - 1900]):
            out.append((d, length, number, bool(leap)))
            d += datetime.timedelta(days=length)
    return out


def check(months, rows):
    errors = []
    for y, want in EXPECTED_ROWS.items():
        if rows[y] != want:
            errors.append("row %d is %s, published %s" % (y, fmt(rows[y]), fmt(want)))
    for ny in NEW_YEARS:
        if decode_row(rows, ny.year, ny.month, ny.day) != 101:
            errors.append("lunar new year %s not reproduced" % ny)

    # Every day of the table against the computed months.
    by_day = {}
    for m in months:
        for k in range(m['length']):
            by_day[m['start'] + datetime.timedelta(days=k)] = (
                (m['number'] * 100 + k + 1) * (-1 if m['leap'] else 1))
    day = datetime.date(FIRST_YEAR, 1, 1)
    while day.year <= LAST_YEAR:
        got = decode_row(rows, day.year, day.month, day.day)
        if got != by_day[day]:
            errors.append("%s decodes to %d, computed %d" % (day, got, by_day[day]))
        day += datetime.timedelta(days=1)

    # Against python3-lunardate.
    lo, hi = datetime.date(1900, 12, 1), datetime.date(2050, 12, 31)
    ours = {(m['start'], m['length'], m['number'], m['leap']) for m in months if lo <= m['start'] <= hi}
    theirs = {x for x in lunardate_months() if lo <= x[0] <= hi}
    if theirs - ours != LUNARDATE_WRONG or ours - theirs != COMPUTED_INSTEAD:
        for x in sorted((theirs - ours) ^ LUNARDATE_WRONG):
            errors.append("python3-lunardate month %s: difference not as listed" % (x,))
        for x in sorted((ours - theirs) ^ COMPUTED_INSTEAD):
            errors.append("computed month %s: difference not as listed" % (x,))
    return errors


def fmt(row):
    return ' '.join('%02X' % b for b in row)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'core', 'lunar', 'lunar_table.inc')
    months, close = compute_months()
    rows = {y: build_row(months, y) for y in range(FIRST_YEAR, LAST_YEAR + 1)}
    errors = check(months, rows)
    # The table must not depend on the last minute of the ephemeris and of the
    # extrapolated clock correction: shift new moons by 1 and solar terms by 2 minutes.
    for moon_shift, term_shift in ((-1, 0), (1, 0), (0, -2), (0, 2)):
        shifted, _ = compute_months(moon_shift, term_shift)
        for y in range(FIRST_YEAR, LAST_YEAR + 1):
            if build_row(shifted, y) != rows[y]:
                errors.append("row %d changes when new moons move %+d min and terms %+d min"
                              % (y, moon_shift, term_shift))
    for e in errors:
        print("error:", e, file=sys.stderr)
    if errors:
        sys.exit(1)
    print("events within 10 minutes of midnight (local time of the calendar):")
    for what, when, minutes in close:
        if datetime.datetime(FIRST_YEAR - 1, 12, 1) <= when <= datetime.datetime(LAST_YEAR + 1, 1, 1):
            print("  %-15s %s  (%.1f min)" % (what, when.strftime('%Y-%m-%d %H:%M:%S'), minutes))
    with open(out, 'w', encoding='utf-8') as f:
        f.write("// Generated by tools/gen_lunar.py; do not edit by hand.\n")
        f.write("// One row per Gregorian year %d..%d: {day of 1 January | 0x80 when in month 12,\n"
                "//   30-day mask high byte, low byte, month followed by a leap month}.\n"
                % (FIRST_YEAR, LAST_YEAR))
        for y in range(FIRST_YEAR, LAST_YEAR + 1):
            f.write("{0x%02X, 0x%02X, 0x%02X, 0x%02X},  // %d\n" % (rows[y] + (y,)))
    print("wrote %s (%d rows)" % (os.path.normpath(out), len(rows)))


if __name__ == '__main__':
    main()
