#!/usr/bin/env python3
"""Reference model of the clock loop's adaptive adjuster.

An independent re-statement, in plain Python, of what the adjuster and the
adjustable clock compute: the interval pre-filter, the adaptive tracking
loop, the spans of whole periods between ticks in place on their lattice
that the filters are fed, the long baseline that holds their ratio near
the reference's long-term rate, the ratio and buffer-recovery state
machine, and
the unit count that the adjustment file receives, with every
single-precision step rounded to float32 and every time saturating as the
adjuster's 64-bit times do. It writes one golden file per scenario into
../testdata/; the C++ test (clock_adjuster_golden_unittest.cc) replays the
same scenarios through the real adjuster and compares the file batch by
batch.

Not part of the build. Standard library only. Run it after a deliberate
change of the adjuster's arithmetic and commit the new golden files:

    python3 device/clock_source/tools/clock_adjuster_model.py

To check the adjuster against the model on many more random scenarios:

    python3 device/clock_source/tools/clock_adjuster_model.py \
        --random 4000 --out /tmp/goldens
    CLOCK_ADJUSTER_GOLDEN_DIR=/tmp/goldens build/dev/device/device_unittests \
        --gtest_filter='FromEnvironment*'
"""

import argparse
import collections
from fractions import Fraction
import math
import os
import random
import struct
import sys

# --- float32 emulation ------------------------------------------------------


def f32(x):
    """x rounded to the nearest float32 (infinities kept, overflow -> inf).

    Sums, differences, products and quotients of two float32 values are
    computed exactly enough in double for this to give the correctly
    rounded float32 result.
    """
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def round_half_away(v):
    """Nearest integer, halves away from zero (C's round)."""
    t = math.trunc(v)
    frac = v - t  # Exact for doubles.
    if abs(frac) >= 0.5:
        t += 1 if v > 0 else -1
    return t


# --- constants --------------------------------------------------------------

STEP_PPM = f32(0.05970764)
FREQUENCY_MIN = f32(1.0 / 30000.0)
FREQUENCY_MAX = f32(0.001)
MAX_BANDWIDTH = f32(0.1)
TARGET_DELAY_US = 11000.0
DELAY_BAND_US = 1000.0
RECOVERY_STEP = 4e-5
RATIO_OFFSET = 3e-8
GIVE_UP_STEPS = 40
GAP_FACTOR = 10
# The largest trim either way, and the same in whole units of the file.
MAX_PPM = f32(5000.0)
MAX_UNITS = int(f32(MAX_PPM / STEP_PPM))
MAX_RATIO_OFFSET = MAX_PPM / 1e6

STEADY, CLOCK_SYNC, BUFFER_LOW, BUFFER_HIGH = range(4)
STATE_NAMES = ["STATE_STEADY", "STATE_CLOCK_SYNC", "STATE_BUFFER_LOW",
               "STATE_BUFFER_HIGH"]

# --- the adjustable clock's adjustment file ---------------------------------


class AdjustmentFile:
    def __init__(self, units):
        self.units = units
        self.residue = 0.0
        self.writes = 0

    def ppm(self):
        return f32(f32(float(self.units)) * STEP_PPM)

    def set_adjustment(self, ppm):
        if not math.isfinite(ppm):
            return  # Ignored.
        u = f32(ppm / STEP_PPM)
        v = self.residue + u
        if math.isfinite(v) and abs(round_half_away(v)) <= MAX_UNITS:
            n = round_half_away(v)
            self.residue = v - n
        else:
            # Beyond the largest trim: limited to it, nothing carried.
            n = MAX_UNITS if v > 0 else -MAX_UNITS
            self.residue = 0.0
        if n == self.units:
            return
        self.units = n
        self.writes += 1


# --- filters ----------------------------------------------------------------


class LowPass:
    """y = a1*y1 - a2*y2 + gain*x; poles at radius exp(-2 pi f), angle 2 pi f."""

    def __init__(self, f, y0):
        w = 2.0 * math.pi * f
        self.a1 = 2.0 * math.cos(w) * math.exp(-w)
        self.a2 = math.exp(-2.0 * w)
        self.gain = self.a2 + (1.0 - self.a1)
        self.y1 = self.y2 = y0

    def update(self, x):
        y = self.a1 * self.y1 - self.a2 * self.y2 + self.gain * x
        self.y2, self.y1 = self.y1, y
        return y


class TrackingLoop:
    """Critically damped loop whose bandwidth follows its slope state."""

    def __init__(self, f_lo, f_hi, y0):
        self.w_min = 2.0 * math.pi * f_lo
        self.w_max = 2.0 * math.pi * f_hi
        self.s = 0.0
        self.y = y0

    def update(self, x):
        w = abs(self.s) * 0.5
        if w < self.w_min:
            w = self.w_min
        if self.w_max < w:
            w = self.w_max
        self.y = self.y + w * self.s
        self.s = self.s + w * (x - self.y - 2.0 * self.s)
        return self.y


# --- int64 time arithmetic as the adjuster's TimeDelta does it -------------

INT64_MAX = 2**63 - 1
INT64_MIN = -2**63


def td_add(a, b):
    """a + b in microseconds, saturating; the int64 extremes are infinities
    that stay what they are (the left one when both are)."""
    if a in (INT64_MAX, INT64_MIN):
        return a
    if b in (INT64_MAX, INT64_MIN):
        return b
    return min(max(a + b, INT64_MIN), INT64_MAX)


def td_neg(a):
    if a == INT64_MIN:
        return INT64_MAX
    if a == INT64_MAX:
        return INT64_MIN
    return -a


def td_sub(a, b):
    return td_add(a, td_neg(b))


def saturated_int64(x):
    """A double truncated toward zero into the int64 range (NaN -> 0)."""
    if math.isnan(x):
        return 0
    if x >= 2.0**63:
        return INT64_MAX
    if x < -2.0**63:
        return INT64_MIN
    return math.trunc(x)


def round_div(n, d):
    """n / d (d > 0) rounded to the nearest integer, halves away from 0."""
    q = (2 * abs(n) + d) // (2 * d)
    return q if n >= 0 else -q


# --- the adjuster -----------------------------------------------------------


def ppm_to_ratio(ppm):
    return f32(ppm / 1e6) + 1.0


def ratio_to_ppm(ratio):
    return f32(ratio * 1e6 - 1e6)


# A tick is in place within E / TOLERANCE_DIVISOR of the lattice.
TOLERANCE_DIVISOR = 16
# The lattice follows its ticks by at most E / SLEW_DIVISOR a period (rounded
# up): a little more than the clock's largest trim, 5000 ppm (a period of
# E / 0.995).
SLEW_DIVISOR = 190
# Ticks out of place in a row before the lattice is taken as lost.
LOST_AFTER = 10
# Ticks a new lattice must hold, without moving, before it is measured.
PROBATION = 10
# The lattice's drift a period, from its moves over this many periods, is
# allowed for when a tick many periods after the anchor is judged.
DRIFT_BLOCK = 64
# Expected intervals shorter than this (the lattice would move by less than
# a microsecond a period) or longer than an hour give no lattice at all.
MIN_EXPECTED_US = SLEW_DIVISOR
MAX_EXPECTED_US = 3600 * 1000000

ANCHORED, PROBATION_STATE, LOST = range(3)
GAP, MOVED = "gap", "moved"


def fit_lattice(points, tolerance, slew):
    """Where the lattice of a new lattice's first ticks lies.

    points: (K, err) of each tick, K its whole periods after the tick R that
    started it and err its distance from R + K periods. Returns (a, v): the
    lattice's distance from R at R (R's own place is -a off it) and at the
    last tick. The slope is the median of the slopes between every two ticks
    (Theil-Sen), within +-slew a period; the lattice's place at R the median
    of the ticks' errors less that slope; both places within +-tolerance
    (every tick lay within it of R's lattice). Medians keep a tick or two
    out of line from moving either; exact in integers.
    """
    pairs = []
    for i in range(len(points)):
        for j in range(i + 1, len(points)):
            pairs.append(Fraction(points[j][1] - points[i][1],
                                  points[j][0] - points[i][0]))
    pairs.sort()
    slope = pairs[len(pairs) // 2] if len(pairs) % 2 else \
        (pairs[len(pairs) // 2 - 1] + pairs[len(pairs) // 2]) / 2
    slope = min(max(slope, Fraction(-slew)), Fraction(slew))
    rests = sorted(Fraction(err) - slope * k for k, err in points)
    m = len(rests)
    at_start = rests[m // 2] if m % 2 else (rests[m // 2 - 1] + rests[m // 2]) / 2
    at_start = min(max(at_start, Fraction(-tolerance)), Fraction(tolerance))
    at_end = at_start + slope * points[-1][0]
    at_end = min(max(at_end, Fraction(-tolerance)), Fraction(tolerance))
    return (round_div(at_start.numerator, at_start.denominator),
            round_div(at_end.numerator, at_end.denominator))


class TickLattice:
    """Turns reference ticks into measurements of whole periods.

    A tick is in place when it lies within E/16 of the lattice of periods
    carried from the last tick in place (the anchor), and it becomes the
    next anchor once the tick after it advances; the span between two
    anchors is measured as its whole periods. The lattice moves toward each
    anchor by at most E/190 a period (about 5000 ppm), so only a rate the
    clock could be trimmed to moves it; a tick many periods on is judged
    less the drift the lattice showed over its last 64 periods. Ticks out
    of place never end a span: a displaced tick, a repeat, a tick stamped
    late by whole periods and followed by one in the past all fall inside
    the span of their anchors.

    A span of the gap limit or more is not measured. When 11 ticks in a row
    are out of place (or a gap comes) the phase has moved: a new lattice
    starts at the last tick out of place, R, and must hold within E/16,
    without moving, for 10 ticks; then its ticks are measured from R, and
    the span from the old anchor to R is dropped whole, lattice point to
    lattice point: the first measured span gives back the old anchor's own
    distance from its lattice and takes R's distance from the new one.
    """

    def __init__(self, expected_us):
        self.expected = expected_us
        self.usable = MIN_EXPECTED_US <= expected_us <= MAX_EXPECTED_US
        self.tolerance = expected_us // TOLERANCE_DIVISOR
        self.slew = -(-expected_us // SLEW_DIVISOR)
        # The drift a period (drift_moved / drift_periods) over the last
        # whole block of DRIFT_BLOCK periods, and the block under way.
        self.drift_moved, self.drift_periods = 0, 1
        self.block_moved, self.block_periods = 0, 0
        self.restart()

    def restart(self):
        """The last tick is in place (the made-up predecessor of a first)."""
        self.state = ANCHORED
        self.since = 0       # from the anchor to the last tick
        self.offset = 0      # the anchor's distance from its lattice point
        self.candidate = None  # (since, periods, err) of the last tick
        self.misses = 0      # ticks out of place since the last in place
        self.after_miss = False  # the last tick was out of place (R)
        self.held = []       # (periods, length, err) on probation
        self.anchor_offset = 0  # the old anchor's offset, for the drop
        self.gap_told = False  # a tick a gap after the anchor was told
        self.begun = False   # a new lattice began at the tick before the last

    def is_gap(self, x):
        return abs(x - self.expected) >= GAP_FACTOR * self.expected

    def place(self, since, offset, drifting):
        """(periods, err) of a tick |since| after a tick |offset| off its
        lattice, when it is in place on that lattice (less the lattice's
        drift over those periods when |drifting|)."""
        if not self.usable or self.is_gap(since):
            return None
        p = since + offset
        k = round_div(p, self.expected)
        err = p - k * self.expected
        drift = round_div(k * self.drift_moved, self.drift_periods) \
            if drifting else 0
        if k < 1 or abs(err - drift) > self.tolerance:
            return None
        return k, err

    def add(self, d, out):
        """The interval d to the next tick; measured spans go to out as
        (periods, length). Returns (GAP, span) when this tick lies a gap
        after the anchor (after the tick before it when no lattice holds),
        (MOVED, span) when a new lattice starts and the span from the last
        anchor to it is dropped, else None."""
        self.begun = False
        if d == 0:
            return None  # The same tick again.
        if self.candidate is not None:
            if d > 0:
                self.confirm(out)
            else:
                self.candidate = None  # Followed by a tick in the past.
                self.miss()
        self.since = td_add(self.since, d)
        if self.state != LOST:
            hit = self.place(self.since, self.offset,
                             self.state == ANCHORED)
            if hit:
                self.candidate = (self.since, hit[0], hit[1])
                self.misses = 0
                self.after_miss = False
                return None
        self.miss()
        if self.after_miss and d > 0 and self.state != PROBATION_STATE:
            # Is the last tick, out of place, where a new lattice starts?
            hit = self.place(d, 0, False)
            r = td_sub(self.since, d)
            if hit and self.state == LOST:
                return self.begin(d, hit)
            if hit and (self.is_gap(r) or self.misses > LOST_AFTER):
                self.anchor_offset = self.offset
                moved = self.begin(d, hit)
                return None if self.is_gap(r) else moved  # A gap was told.
        self.after_miss = True
        if self.state == LOST:
            return (GAP, d) if self.is_gap(d) else None
        if self.gap_told or not self.is_gap(self.since):
            return None
        self.gap_told = True  # Once per anchor.
        return (GAP, self.since)

    def miss(self):
        self.misses = min(self.misses + 1, LOST_AFTER + 1)
        if self.state == PROBATION_STATE:
            self.state = LOST
            self.held = []
            self.candidate = None

    def begin(self, d, hit):
        """A new lattice at the last tick, R; this tick in place on it."""
        dropped = td_sub(self.since, d)
        self.begun = True
        self.state = PROBATION_STATE
        self.held = []
        self.since = d
        self.offset = 0
        self.candidate = (d, hit[0], hit[1])
        self.misses = 0
        self.after_miss = False
        self.gap_told = False
        return (MOVED, dropped)

    def confirm(self, out):
        since, k, err = self.candidate
        self.candidate = None
        self.since = td_sub(self.since, since)
        self.gap_told = False
        if self.state == PROBATION_STATE:
            self.held.append((k, since, err))
            self.offset = err  # The new lattice stays where R put it.
            if len(self.held) == PROBATION:
                self.finish_probation(out)
            return
        out.append((k, since))
        limit = k * self.slew
        moved = min(max(err, -limit), limit)
        self.offset = err - moved
        self.block_moved += moved
        self.block_periods += k
        if self.block_periods >= DRIFT_BLOCK:
            self.drift_moved, self.drift_periods = (self.block_moved,
                                                    self.block_periods)
            self.block_moved, self.block_periods = 0, 0

    def finish_probation(self, out):
        points, total = [], 0
        for k, since, err in self.held:
            total += k
            points.append((total, err))
        at_start, at_end = fit_lattice(points, self.tolerance, self.slew)
        # Lattice point to lattice point: the old anchor's distance from
        # its lattice back, R's distance (-at_start) from the new one in.
        correction = -at_start - self.anchor_offset
        for i, (k, since, err) in enumerate(self.held):
            out.append((k, since + correction if i == 0 else since))
        self.offset = self.held[-1][2] - at_end
        self.held = []
        self.state = ANCHORED

    def end_batch(self, out):
        """A last tick one period after its anchor is measured now; any
        other waits for the tick after it."""
        if self.candidate is not None and self.candidate[1] == 1:
            self.confirm(out)


# The long baseline: the reference's rate over its last BASELINE_PERIODS
# periods, measured across lattices, restrains the filters' ratio to within
# RESTRAINT of it on the side away from 1 (it never pushes the ratio), once
# it holds BASELINE_MIN_PERIODS. An unmeasured stretch counts as at most
# BASELINE_STRETCH periods (over more, a rate of 5000 ppm shifts its count
# by half a period). Entries of at least BASELINE_BLOCK periods (all but
# the newest) keep its memory bounded.
BASELINE_PERIODS = 10000
BASELINE_MIN_PERIODS = 64
RESTRAINT = 250e-6
BASELINE_STRETCH = 100
BASELINE_BLOCK = 16
# The longest expected interval whose stretches are counted (the window's
# span and what is owed stay far inside int64 microseconds).
BASELINE_MAX_EXPECTED = INT64_MAX // (16 * BASELINE_PERIODS)


class LongBaseline:
    """The last BASELINE_PERIODS periods of reference time, across lattices.

    Every span the lattice measures goes in as its periods; the stretch
    from the last measured tick to the tick where a new lattice begins (a
    phase move, a gap, a lattice that did not hold) goes in as its nearest
    whole periods, so a jump of less than half a period adds time and no
    period. A stretch of more than BASELINE_STRETCH periods counts as that
    many: the whole periods beyond are dropped as nominal ones, the
    fraction (a jump) kept whole. A
    stretch that goes back is counted the same way and owed, settled
    against the spans and stretches after it (each stretch counted on its
    own); what is owed
    is capped the same way (the whole periods beyond BASELINE_STRETCH
    forgotten as nominal ones, the fractions kept); one that saturates is
    forgotten, and so is every stretch of an expected interval over
    BASELINE_MAX_EXPECTED. The time across ticks of 0 is a stretch too;
    nothing is ever cleared.
    """

    def __init__(self, expected_us):
        self.expected = expected_us
        self.entries = collections.deque()  # [periods, length], oldest first
        self.periods = 0
        self.length = 0
        self.counted_to = 0  # the tick the next stretch starts from
        self.owed = [0, 0]  # step backs not yet made good: [periods, time]
        self.started = False  # a live tick came

    def restart(self, at):
        """Ticks start from the tick at |at|: after ticks of 0, the time
        since the last measured tick is a stretch."""
        if self.started:
            self.new_lattice(at)
            return
        self.started = True
        self.counted_to = at

    def add_span(self, periods, length):
        """While a step back is owed, measured spans pay it too (else
        only the stretches would, and the window keep the spans alone)."""
        self.counted_to = td_add(self.counted_to, length)
        if self.owed == [0, 0]:
            self.push(periods, length)
            return
        self.owed[0] += periods
        self.owed[1] += length
        self.settle()

    def settle(self):
        """Into the window once nothing is owed: periods not below 0 and
        time above 0."""
        if self.owed[0] < 0 or self.owed[1] <= 0:
            return
        periods, length = self.owed
        self.owed = [0, 0]
        self.push(periods, length)

    def new_lattice(self, at):
        stretch = td_sub(at, self.counted_to)
        self.counted_to = at
        if (stretch in (INT64_MAX, INT64_MIN) or self.expected <= 0
                or self.expected > BASELINE_MAX_EXPECTED):
            return
        if stretch == 0:
            return
        # Every stretch, a step back too, rounded on its own; a step back
        # is owed and settled against the spans and stretches after it.
        # What is owed is capped like a stretch: the whole periods beyond
        # BASELINE_STRETCH forgotten as nominal ones, the fractions kept.
        periods, length = self.count(stretch)
        self.owed[0] += periods
        self.owed[1] += length
        if self.owed[0] < -BASELINE_STRETCH:
            self.owed[1] += (-BASELINE_STRETCH - self.owed[0]) * self.expected
            self.owed[0] = -BASELINE_STRETCH
        self.settle()

    def count(self, stretch):
        """A stretch as (whole periods, time), in nominal periods; of one
        of more than BASELINE_STRETCH periods, the whole periods beyond
        that are dropped as nominal ones, its fraction kept whole."""
        periods = round_div(stretch, self.expected)
        if abs(periods) <= BASELINE_STRETCH:
            return periods, stretch
        sign = -1 if periods < 0 else 1
        dropped = periods - sign * BASELINE_STRETCH
        return (sign * BASELINE_STRETCH, stretch - dropped * self.expected)

    def push(self, periods, length):
        if length <= 0:
            return
        if self.entries and (
                periods == 0 or self.entries[-1][0] < BASELINE_BLOCK):
            self.entries[-1][0] += periods
            self.entries[-1][1] += length
        elif periods == 0:
            return
        else:
            self.entries.append([periods, length])
        self.periods += periods
        self.length += length
        while self.periods - self.entries[0][0] >= BASELINE_PERIODS:
            periods, length = self.entries.popleft()
            self.periods -= periods
            self.length -= length

    def restrain(self, ratio):
        if self.periods < BASELINE_MIN_PERIODS:
            return ratio
        rl = float(self.expected) * float(self.periods) / float(self.length)
        low = min(1.0, rl - RESTRAINT)
        high = max(1.0, rl + RESTRAINT)
        return min(max(ratio, low), high)


class Adjuster:
    def __init__(self, expected_us, clock):
        self.clock = clock
        self.expected_us = expected_us
        self.average = float(expected_us)
        y0 = f32(ppm_to_ratio(clock.ppm()) * expected_us)
        self.lowpass = LowPass(FREQUENCY_MAX, y0)
        self.loop = TrackingLoop(FREQUENCY_MIN, MAX_BANDWIDTH, y0)
        self.adj_factor = 1.0
        self.last_ratio = 0.0
        self.delay_error = 0.0
        self.low_steps = 0
        self.high_steps = 0
        self.recovery = False
        self.state = CLOCK_SYNC
        self.last_ref = 0
        self.live = False  # No tick yet, or the last was 0 (no tick).
        self.spans = TickLattice(expected_us)
        self.baseline = LongBaseline(expected_us)

    def set_delay(self, delay_us):
        self.delay_error = delay_us - TARGET_DELAY_US

    def on_batch(self, timestamps):
        measured = []
        baseline = self.baseline

        def count(first):
            # The spans measured since |first| go into the long baseline.
            for k, span in measured[first:]:
                baseline.add_span(k, span)

        for ts in timestamps:
            if ts == 0:
                # A tick of 0 is no tick (a file not yet written): what came
                # before is measured as at the end of a batch, and the next
                # live tick starts afresh.
                if self.live:
                    first = len(measured)
                    self.spans.end_batch(measured)
                    count(first)
                self.live = False
                self.state = CLOCK_SYNC
                continue
            if not self.live:
                # A made-up predecessor one average interval back, in place.
                self.live = True
                self.last_ref = saturated_int64(float(ts) - self.average)
                self.spans.restart()
                baseline.restart(self.last_ref)
            interval = td_sub(ts, self.last_ref)
            first = len(measured)
            # A gap, a new lattice or a tick that does not advance forces a
            # clock-sync step.
            if self.spans.add(interval, measured) is not None or interval <= 0:
                self.state = CLOCK_SYNC
            if self.spans.begun:
                baseline.new_lattice(self.last_ref)
            count(first)
            self.last_ref = ts
        if self.live:
            first = len(measured)
            self.spans.end_batch(measured)
            count(first)
        total, count = 0.0, 0
        for k, span in measured:
            period = span / k
            for _ in range(k):
                total += self.loop.update(self.lowpass.update(period))
                count += 1
        if count > 0:
            self.average = total / count
        self.step()

    def step(self):
        e = self.delay_error
        below = e < -DELAY_BAND_US
        above = e > DELAY_BAND_US
        if self.state in (STEADY, CLOCK_SYNC):
            if self.average != 0:
                filtered = self.expected_us / self.average
            else:
                filtered = math.nan
            ratio = filtered + RATIO_OFFSET
            if not math.isfinite(ratio):
                ratio = self.adj_factor  # The previous factor is kept.
            else:
                ratio = self.baseline.restrain(filtered) + RATIO_OFFSET
            self.state = CLOCK_SYNC if ratio != self.last_ratio else STEADY
            self.adj_factor = ratio
            self.last_ratio = ratio
            if self.recovery and below:
                self.low_steps = 0
                self.state = BUFFER_LOW
                self.adj_factor = ratio - RECOVERY_STEP
            elif self.recovery and above:
                self.high_steps = 0
                self.state = BUFFER_HIGH
                self.adj_factor = ratio + RECOVERY_STEP
        elif self.state == BUFFER_LOW:
            if not (below or above) or not self.recovery:
                self.state = CLOCK_SYNC
            elif above:
                self.high_steps = 0
                self.state = BUFFER_HIGH
                self.adj_factor += RECOVERY_STEP
            else:
                self.adj_factor -= RECOVERY_STEP
                k = self.low_steps
                self.low_steps = k + 1
                if k >= GIVE_UP_STEPS:
                    self.state = CLOCK_SYNC
        else:  # BUFFER_HIGH
            if not (below or above) or not self.recovery:
                self.state = CLOCK_SYNC
            elif below:
                self.low_steps = 0
                self.state = BUFFER_LOW
                self.adj_factor -= RECOVERY_STEP
            else:
                self.adj_factor += RECOVERY_STEP
                k = self.high_steps
                self.high_steps = k + 1
                if k >= GIVE_UP_STEPS:
                    self.state = CLOCK_SYNC
        self.adj_factor = min(max(self.adj_factor, 1.0 - MAX_RATIO_OFFSET),
                              1.0 + MAX_RATIO_OFFSET)
        self.clock.set_adjustment(ratio_to_ppm(self.adj_factor))


# --- scenarios --------------------------------------------------------------
#
# Tick k of a scenario (k = 0, 1, ... across all batches) is at
#   1000000 + floor(k * num / den) + jitter_k + shift_k  microseconds,
# jitter_k drawn per tick (only when the amplitude A > 0) from the 32-bit
# generator s = s * 1103515245 + 12345 (seed 12345) as
# ((s >> 16) % (2A + 1)) - A, and shift_k the sum of the gaps placed at or
# before tick k. Batch b holds ticks b*size to b*size + size - 1.
# Frozen ticks replace that value: "zero" ticks read 0 (a file not yet
# written), "hold" ticks repeat the tick delivered before them (a driver
# padding with its last tick), and of "alternate" ticks every second one
# (the 2nd, 4th, ... of the span) repeats the tick before it; the ticks
# after them go on as if nothing had been frozen; "max" and "min" ticks read
# the largest and smallest 64-bit values. A "moved" tick is that one tick
# shifted by its microseconds (the ticks around it stay; moves of one tick
# add up), a "ramp" of count ticks from one on shifts the j-th of them
# (from 0) by j times its microseconds (a tooth of a sawtooth, or ticks
# late by more and more), "teeth" are that many ramps of count ticks one
# after the other (a sawtooth), and "missing" ticks are not delivered at
# all (the next delivered tick is the one after them). A scenario may give
# its own expected interval and batch size; the defaults are below.

START_US = 1000000
JITTER_SEED = 12345


def schedule(batches, spans):
    """Per-batch values from [(first, last, value), ...]; '-' elsewhere."""
    values = ["-"] * batches
    for first, last, value in spans:
        for b in range(first, last + 1):
            values[b] = value
    return values


SCENARIOS = [
    dict(name="exact_1000us", tick=(1000, 1), batches=60),
    dict(name="tick_999us", tick=(999, 1), batches=120),
    dict(name="tick_1000_05us", tick=(100005, 100), batches=120),
    dict(name="jitter_3us", tick=(1000, 1), jitter=3, initial_units=-25,
         batches=120),
    # A quarter-second hole, a timestamp that goes back, and a reading
    # pause of three seconds that starts a batch.
    dict(name="gaps", tick=(999, 1), batches=90,
         gaps=[(40, 500, 250000), (50, 10, -20000), (60, 0, 3000000)]),
    dict(name="low_recovery", tick=(999, 1), batches=100,
         delays=[(0, 9, 11000), (10, 69, 9000), (70, 99, 11000)],
         recovery=[(0, 99, "on")]),
    dict(name="high_recovery", tick=(999, 1), batches=100,
         delays=[(0, 9, 11000), (10, 69, 13000), (70, 99, 11000)],
         recovery=[(0, 99, "on")]),
    # Recovery switched off and on again mid-episode, then the delay
    # crossing straight from below the band to above it and back.
    dict(name="recovery_switched_off", tick=(999, 1), batches=80,
         delays=[(10, 44, 9000), (45, 54, 13000), (55, 59, 9000),
                 (60, 79, 11000)],
         recovery=[(0, 24, "on"), (25, 39, "off"), (40, 79, "on")]),
    # A reference whose ticks stop advancing: zero-filled before its first
    # tick, padded with its last tick part of a batch and three whole
    # batches, and zeros after its last tick; meanwhile a buffer recovery.
    dict(name="frozen_reference", tick=(999, 1), batches=60,
         frozen=[("zero", 0, 0, 3000), ("hold", 20, 400, 600),
                 ("hold", 30, 0, 3000), ("zero", 40, 700, 300)],
         delays=[(25, 35, 9000), (36, 59, 11000)],
         recovery=[(0, 59, "on")]),
    # A reference that advances a tenth slower than it should, and one a
    # tenth faster: no tick stays in place on a lattice (each is a tenth of
    # a period off the last), so nothing is measured and only the buffer
    # recovery moves the trim.
    dict(name="slow_reference", tick=(1100, 1), batches=40,
         delays=[(20, 39, 9000)], recovery=[(0, 39, "on")]),
    dict(name="fast_reference", tick=(900, 1), batches=40,
         delays=[(20, 39, 13000)], recovery=[(0, 39, "on")]),
    # 6000 ppm slower and faster: the lattice holds (a new one drifts 60 us
    # in its 10 periods, within the tolerance of 62); the trim stops at its
    # limit, also through a buffer recovery.
    dict(name="slow_reference_6000ppm", tick=(1006, 1), batches=40,
         delays=[(20, 39, 9000)], recovery=[(0, 39, "on")]),
    dict(name="fast_reference_6000ppm", tick=(994, 1), batches=40,
         delays=[(20, 39, 13000)], recovery=[(0, 39, "on")]),
    # A 10 ms reference at its nominal rate that now and then repeats a
    # tick and then goes on with the next one, two periods later: in the
    # middle of a batch, as the last tick of a batch, and twice in a row.
    # The trim stays near 0 ppm throughout.
    dict(name="repeated_tick", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=300,
         frozen=[("hold", 20, 50, 1), ("hold", 100, 99, 1),
                 ("hold", 200, 30, 2)]),
    # The same reference delivering every tick twice, each then two
    # periods after the one before (t, t, t+2E, t+2E, ...): the exact mean
    # rate, so the trim stays near 0 ppm.
    dict(name="alternating_repeats", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=120,
         frozen=[("alternate", 10, 0, 11000)]),
    # Runs of 2 to 12 repeats standing for as many missed ticks, the last
    # across a batch edge; the trim stays near 0 ppm.
    dict(name="repeat_runs", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=90,
         frozen=[("hold", 10 + 6 * j, 30, 2 + j) for j in range(11)] +
         [("hold", 80, 95, 12)]),
    # One tick stamped late, in the middle of a batch and as the last tick
    # of a batch; the next tick is on time. The trim stays near 0 ppm.
    dict(name="late_tick_10001us", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=100, moved=[(20, 50, 10001), (60, 99, 10001)]),
    dict(name="late_tick_30000us", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=100, moved=[(20, 50, 30000), (60, 99, 30000)]),
    dict(name="late_tick_90000us", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=100, moved=[(20, 50, 90000), (60, 99, 90000)]),
    # One tick that never comes, in the middle of a batch, first in a batch
    # and last in a batch. The trim stays near 0 ppm.
    dict(name="missing_tick", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=120,
         missing=[(20, 50, 1), (61, 0, 1), (100, 99, 1)]),
    # Ticks 46 to 49 of every batch late by 0, 1500, 3000 and 4500 us (each
    # step within a quarter period of the tick before), tick 50 on time;
    # from batch 40 early by as much. They lie off the lattice, inside the
    # span from tick 45 to tick 50: the trim stays near 0 ppm.
    dict(name="progressive_ticks", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=80,
         ramps=[(b, 46, 4, 1500) for b in range(2, 40)] +
         [(b, 46, 4, -1500) for b in range(40, 78)]),
    # The same on a 1 ms reference, 0, 150, 300 and 450 us late every 100
    # ticks.
    dict(name="progressive_ticks_1ms", tick=(1000, 1), batches=30,
         ramps=[(b, 100 * j + 46, 4, 150) for b in range(2, 28)
                for j in range(10)]),
    # The last ticks of a batch late, the next batch on time: 200 and 2700
    # us, then 2500 and 5000, then 2500, 5000 and 7400.
    dict(name="late_ticks_ending_batches", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=70,
         moved=[(b, 98, 200) for b in range(2, 22)] +
         [(b, 99, 2700) for b in range(2, 22)] +
         [(b, 98, 2500) for b in range(22, 44)] +
         [(b, 99, 5000) for b in range(22, 44)] +
         [(b, 97, 2500) for b in range(44, 66)] +
         [(b, 98, 5000) for b in range(44, 66)] +
         [(b, 99, 7400) for b in range(44, 66)]),
    # Sawtooth references: tick k late by (k mod N) * r us. In time alone
    # each is a reference off by r / E with a step back every N ticks. At
    # 76 us a tick (7600 ppm, more than the clock's trim) no new lattice
    # holds: the trim stays near 0 ppm. At 10 us (N 1000) and 3 us (N 3000)
    # the teeth are followed as the drift they are: near -1000 and -300 ppm,
    # each step back dropped as a step of the phase.
    dict(name="sawtooth_100_76us", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=60,
         ramps=[(b, 0, 100, 76) for b in range(60)]),
    dict(name="sawtooth_1000_10us", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=60,
         ramps=[(b, 0, 1000, 10) for b in range(0, 60, 10)]),
    dict(name="sawtooth_3000_3us", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=120,
         ramps=[(b, 0, 3000, 3) for b in range(0, 120, 30)]),
    # Steps of the phase that stay: 7500, 2500, 1000, -2500, 97500 and
    # -17500 us are out of place; the span across each is dropped whole and
    # the trim stays near 0 ppm. 600 us is within the tolerance: measured,
    # about 230 ppm for a while.
    dict(name="phase_steps", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=160,
         gaps=[(20, 50, 7500), (40, 50, 2500), (60, 50, 1000),
               (80, 50, -2500), (100, 50, 97500), (120, 50, -17500),
               (140, 50, 600)]),
    # The first tick of the stream late by 12500 us, and the first live
    # tick after three batches of zeros late by 2500 us: the made-up
    # predecessor puts the lattice on them; the ticks after leave it, and a
    # new lattice drops the span.
    dict(name="first_tick_late", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=30, moved=[(0, 0, 12500)]),
    dict(name="first_live_tick_late", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=30, frozen=[("zero", 0, 0, 300)],
         moved=[(3, 0, 2500)]),
    # A reference 2000 ppm fast whose every 23rd tick is late by exactly
    # 100000 us (10 nominal periods): in place on the lattice, but followed
    # by a tick in the past, so no anchor. The trim ends near +2000 ppm.
    dict(name="offset_2000ppm_late_ticks", tick=(10000000, 1002),
         expected_us=10000, batch_size=100, batches=100,
         moved=[divmod(k, 100) + (100000,) for k in range(11, 10000, 23)]),
    # Ticks late by exactly 1 to 10 periods, the tick after each on time.
    dict(name="late_by_whole_periods", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=60,
         moved=[(4 * j + 5, 30 + 7 * j, j * 10000) for j in range(1, 11)] +
         [(4 * j + 6, 99, j * 10000) for j in range(1, 11)]),
    # References whose ticks drift off the exact lattice at a rate the
    # lattice follows and jump back onto it, again and again, each jump
    # less than half a period and beyond the tolerance: the exact mean
    # rate. The filters see only the drift (the jumps are phase moves,
    # dropped); the long baseline counts each jump as time and no period
    # and keeps the trim within 300 ppm of 0 once it holds 10,000 periods
    # (without it: 3000 to 5000 ppm). Ticks 0.5% and 0.3% short (50 and 30
    # us on 10 ms), back every 20, 90, 40 and 160 ticks; 5 us late a tick
    # on 1 ms, back every 40; 52 us late a tick on 10 ms, back every 40 and
    # 90. Back every 20 at 0.5% the trim stays near 0 either way: the ticks
    # after each jump drift back into place on the old lattice before 11
    # of them are out of place.
    dict(name="short_05pct_every_20", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=300, teeth=[(0, 0, 1500, 20, -50)]),
    dict(name="short_05pct_every_90", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=300, teeth=[(0, 0, 334, 90, -50)]),
    dict(name="short_03pct_every_40", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=300, teeth=[(0, 0, 750, 40, -30)]),
    dict(name="short_03pct_every_160", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=300, teeth=[(0, 0, 188, 160, -30)]),
    # The same with each jump behind a tick of 0: the time across it
    # counts too.
    dict(name="short_05pct_every_90_zeros", tick=(10000, 1),
         expected_us=10000, batch_size=100, batches=300,
         teeth=[(0, 0, 334, 90, -50)],
         frozen=[("zero",) + divmod(k, 100) + (1,)
                 for k in range(89, 30000, 90)]),
    # The same with a step back of 15 periods at the start of every other
    # tooth and forward again at the next: each step rounds on its own, the
    # jumps of 0.45 periods never add up to a period.
    dict(name="short_05pct_every_90_step_back_150ms", tick=(10000, 1),
         expected_us=10000, batch_size=100, batches=300,
         teeth=[(0, 0, 333, 90, -50)],
         gaps=[divmod(k, 100) + (d,) for t in range(2, 332, 2)
               for k, d in ((t * 90, -150000), ((t + 1) * 90, 150000))]),
    # The same with each jump back inside a run of 1000 missing ticks: the
    # jump counts whole, not shrunk with the pause.
    dict(name="short_05pct_every_90_miss_1000", tick=(10000, 1),
         expected_us=10000, batch_size=100, batches=300,
         teeth=[(0, 0, 333, 90, -50)],
         missing=[divmod(t * 90, 100) + (1000,) for t in range(1, 333)]),
    dict(name="sawtooth_40_5us_1ms", tick=(1000, 1), batches=60,
         teeth=[(0, 0, 1500, 40, 5)]),
    dict(name="sawtooth_40_52us", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=300, teeth=[(0, 0, 750, 40, 52)]),
    dict(name="sawtooth_90_52us", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=300, teeth=[(0, 0, 334, 90, 52)]),
    # The largest and smallest 64-bit ticks: first in the stream, in the
    # middle and at the end of a batch, and two in a row.
    dict(name="extreme_ticks", tick=(10000, 1), expected_us=10000,
         batch_size=100, batches=50,
         frozen=[("max", 0, 0, 1), ("min", 10, 50, 1), ("max", 20, 99, 1),
                 ("min", 30, 0, 2), ("max", 40, 50, 1)]),
]



def random_delays_and_recovery(rng, batches):
    """Runs of batches with a buffer delay and recovery on or off."""
    delays, recovery = [], []
    b = rng.randint(0, 10)
    while b < batches:
        last = min(batches - 1, b + rng.randint(1, 30))
        delays.append((b, last, rng.choice([9000, 11000, 13000])))
        recovery.append((b, last, rng.choice(["on", "off"])))
        b = last + 1 + rng.randint(0, 10)
    return delays, recovery


CLASSIC_KINDS = ["late", "early", "missing", "hold", "alternate", "pause",
                 "step"]
WIDE_KINDS = ["late", "early", "missing", "hold", "alternate", "pause", "step",
              "whole_periods", "progressive", "sawtooth", "edge", "phase",
              "extreme"]


def random_scenario(seed):
    """A reference with ticks out of place at random, for checking that the
    adjuster and this model agree on patterns nobody wrote by hand: exact or
    offset by up to 3000 ppm, with or without jitter, with late and early
    ticks, missed ticks, runs of repeats, alternating repeats, pauses and
    steps, and a buffer recovery now and then."""
    return scenario_of_kinds("random_%d" % seed, seed, CLASSIC_KINDS)


def wide_random_scenario(seed):
    """The same with more kinds of ticks out of place: late and early
    ticks, ticks late by whole periods, missed ticks, runs of repeats,
    alternating repeats, ticks late or early by more and more, sawtooth
    teeth, displaced ticks at the end of a batch, pauses, steps of the
    phase, the largest and smallest 64-bit ticks, and a buffer recovery now
    and then."""
    return scenario_of_kinds("random_wide_%d" % seed, seed, WIDE_KINDS)


def scenario_of_kinds(name, seed, kinds):
    """A random scenario drawing its ticks out of place from |kinds|; each
    kind draws the same random numbers whatever the list, so a scenario
    stays what it was for its seed and list."""
    rng = random.Random(seed)
    expected = rng.choice([1000, 10000])
    size = 1000 if expected == 1000 else 100
    batches = rng.randint(10, 40) if expected == 1000 else rng.randint(30, 120)
    ppm = rng.choice([0, 0, 200, -1000, rng.randint(-3000, 3000)])
    den = 1000
    num = round(expected * den * 1e6 / (1e6 + ppm))
    total = batches * size
    frozen, moved, missing, gaps, ramps = [], [], [], [], []
    sign = lambda: rng.choice([-1, 1])
    k = rng.randint(5, 40)
    while k < total - 20:
        b, i = divmod(k, size)
        kind = rng.choice(kinds)
        if kind == "late":
            moved.append((b, i, rng.randint(1, 9 * expected)))
        elif kind == "early":
            moved.append((b, i, -rng.randint(1, 2 * expected)))
        elif kind == "whole_periods":
            moved.append((b, i, rng.randint(1, 10) * expected))
        elif kind == "missing":
            missing.append((b, i, rng.randint(1, 3)))
        elif kind == "hold":
            frozen.append(("hold", b, i, rng.randint(1, 12)))
        elif kind == "alternate":
            frozen.append(("alternate", b, i, rng.randint(2, 12)))
        elif kind == "pause" and rng.random() < 0.2:
            gaps.append((b, i, rng.randint(10 * expected, 300 * expected)))
        elif kind == "step" and rng.random() < 0.2:
            gaps.append((b, i, -rng.randint(1, 20 * expected)))
        elif kind == "progressive":
            ramps.append((b, i, rng.randint(2, 8),
                          sign() * rng.randint(expected // 50, expected // 2)))
        elif kind == "sawtooth" and rng.random() < 0.3:
            ramps.append((b, i, rng.randint(20, 400),
                          sign() * rng.randint(1, expected // 100)))
        elif kind == "edge":
            count = rng.randint(1, 3)
            step = sign() * rng.randint(expected // 50, expected // 2)
            for j in range(count):
                moved.append((b, size - count + j, step * (j + 1)))
        elif kind == "phase" and rng.random() < 0.3:
            gaps.append((b, i, sign() * rng.randint(expected // 50,
                                                     2 * expected)))
        elif kind == "extreme" and rng.random() < 0.05:
            frozen.append((rng.choice(["max", "min"]), b, i, 1))
        k += rng.randint(10, 40)
    delays, recovery = random_delays_and_recovery(rng, batches)
    return dict(name=name, tick=(num, den), expected_us=expected,
                batch_size=size, batches=batches,
                jitter=rng.choice([0, 0, 3, expected // 50]),
                initial_units=rng.randint(-2000, 2000), gaps=gaps,
                frozen=frozen, moved=moved, missing=missing, ramps=ramps,
                delays=delays, recovery=recovery)


# Random patterns whose golden files are checked in (more can be written
# by hand with --random).
SCENARIOS += [random_scenario(seed) for seed in (1, 2, 3, 4)]
SCENARIOS += [wide_random_scenario(seed) for seed in (1, 2, 3, 4)]

BATCH_SIZE = 1000
EXPECTED_US = 1000


def expected_us_of(scenario):
    return scenario.get("expected_us", EXPECTED_US)


def batch_size_of(scenario):
    return scenario.get("batch_size", BATCH_SIZE)


def timestamps_of(scenario):
    num, den = scenario["tick"]
    size = batch_size_of(scenario)
    amplitude = scenario.get("jitter", 0)
    gaps = sorted((b * size + i, d) for b, i, d in scenario.get("gaps", []))
    moved = {}
    for b, i, us in scenario.get("moved", []):
        moved[b * size + i] = moved.get(b * size + i, 0) + us
    ramps = list(scenario.get("ramps", []))
    for b, i, teeth, count, us in scenario.get("teeth", []):
        for t in range(teeth):
            ramps.append(divmod(b * size + i + t * count, size) + (count, us))
    for b, i, count, us in ramps:
        for j in range(count):
            k = b * size + i + j
            moved[k] = moved.get(k, 0) + j * us
    missing = {b * size + i: count
               for b, i, count in scenario.get("missing", [])}
    frozen = {}
    for kind, b, i, count in scenario.get("frozen", []):
        for k in range(b * size + i, b * size + i + count):
            if kind != "alternate" or (k - b * size - i) % 2 == 1:
                frozen[k] = kind
    seed = JITTER_SEED
    shift = 0
    gap_index = 0
    delivered = 0
    skipped = 0
    for b in range(scenario["batches"]):
        batch = []
        for i in range(size):
            k = b * size + i
            skipped += missing.get(k, 0)
            while gap_index < len(gaps) and gaps[gap_index][0] <= k:
                shift += gaps[gap_index][1]
                gap_index += 1
            jitter = 0
            if amplitude > 0:
                seed = (seed * 1103515245 + 12345) % 2**32
                jitter = ((seed >> 16) % (2 * amplitude + 1)) - amplitude
            tick = (START_US + ((k + skipped) * num) // den + jitter + shift +
                    moved.get(k, 0))
            if frozen.get(k) == "zero":
                tick = 0
            elif frozen.get(k) == "max":
                tick = INT64_MAX
            elif frozen.get(k) == "min":
                tick = INT64_MIN
            elif frozen.get(k) in ("hold", "alternate"):
                tick = delivered
            delivered = tick
            batch.append(tick)
        yield batch


def run(scenario):
    batches = scenario["batches"]
    delays = schedule(batches, scenario.get("delays", []))
    recovery = schedule(batches, scenario.get("recovery", []))
    clock = AdjustmentFile(scenario.get("initial_units", 0))
    adjuster = Adjuster(expected_us_of(scenario), clock)
    lines = []
    for b, batch in enumerate(timestamps_of(scenario)):
        if delays[b] != "-":
            adjuster.set_delay(float(delays[b]))
        adjuster.recovery = recovery[b] == "on"
        writes = clock.writes
        adjuster.on_batch(batch)
        lines.append("%d %s %s %d %d %s" % (
            b, delays[b], "on" if adjuster.recovery else "off", clock.units,
            clock.writes - writes, STATE_NAMES[adjuster.state]))
    return lines


def golden_text(scenario):
    num, den = scenario["tick"]
    out = [
        "# The adjustment file after each batch of the clock loop's "
        "scenario \"%s\"." % scenario["name"],
        "# Written by device/clock_source/tools/clock_adjuster_model.py; "
        "do not edit.",
        "expected_interval_us %d" % expected_us_of(scenario),
        "initial_units %d" % scenario.get("initial_units", 0),
        "batch_size %d" % batch_size_of(scenario),
        "tick_us %d/%d" % (num, den),
        "jitter_us %d" % scenario.get("jitter", 0),
    ]
    for b, i, d in scenario.get("gaps", []):
        out.append("gap %d %d %d" % (b, i, d))
    for kind, b, i, count in scenario.get("frozen", []):
        out.append("frozen %s %d %d %d" % (kind, b, i, count))
    for b, i, us in scenario.get("moved", []):
        out.append("moved %d %d %d" % (b, i, us))
    for b, i, count, us in scenario.get("ramps", []):
        out.append("ramp %d %d %d %d" % (b, i, count, us))
    for b, i, count in scenario.get("missing", []):
        out.append("missing %d %d %d" % (b, i, count))
    for b, i, teeth, count, us in scenario.get("teeth", []):
        out.append("teeth %d %d %d %d %d" % (b, i, teeth, count, us))
    out.append("# batch delay_us recovery units wrote state")
    out.extend(run(scenario))
    return "\n".join(out) + "\n"


def self_check():
    """Figures the adjuster's description states outright."""
    assert STEP_PPM == 0.0597076416015625
    assert FREQUENCY_MIN == 3.333333370392211e-05
    assert FREQUENCY_MAX == 0.0010000000474974513
    lp = LowPass(0.001, 0.0)
    assert abs(lp.a1 - 1.98743379) < 1e-8 and abs(lp.a2 - 0.98751226) < 1e-8
    assert abs(lp.gain - 7.846e-05) < 1e-8
    clock = AdjustmentFile(0)
    clock.set_adjustment(100.0)
    assert clock.units == 1675 and abs(clock.ppm() - 100.0103) < 1e-4
    clock = AdjustmentFile(0)
    seen = []
    for _ in range(4):
        clock.set_adjustment(f32(0.03))
        seen.append(clock.units)
    assert seen == [1, 0, 1, 0], seen
    assert MAX_UNITS == 83741
    clock = AdjustmentFile(0)
    clock.set_adjustment(f32(1e30))
    assert clock.units == MAX_UNITS and clock.residue == 0.0
    # One tick late by a period and a microsecond, in place on the lattice
    # but followed by a tick in the past: no anchor; exact spans around it.
    spans, out = TickLattice(10000), []
    for d in (10000, 20001, -1, 10000, 10000):
        spans.add(d, out)
    spans.end_batch(out)
    assert out == [(1, 10000), (2, 20000), (1, 10000), (1, 10000)], out
    # A new lattice whose first tick R sits 300 us early and whose ticks
    # drift 30 us a period: R is put 300 us off it, the drift kept.
    points = [(k, 300 + 30 * k) for k in range(1, 11)]
    assert fit_lattice(points, 625, 50) == (300, 600)
    # One tick out of line moves neither.
    points[3] = (4, -25)
    assert fit_lattice(points, 625, 50) == (300, 600)
    assert td_sub(INT64_MAX, 5) == INT64_MAX and td_sub(5, INT64_MIN) == INT64_MAX
    assert td_add(2**62, 2**62) == INT64_MAX


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument(
        "--random", type=int, metavar="N",
        help="write the golden files of N random scenarios of each kind "
        "(seeds 1 to N) into --out instead; replay them with CLOCK_ADJUSTER_GOLDEN_DIR set "
        "to that directory when running the golden test")
    parser.add_argument("--out", help="directory for --random")
    args = parser.parse_args()
    self_check()
    if args.random:
        if not args.out:
            parser.error("--random needs --out")
        os.makedirs(args.out, exist_ok=True)
        scenarios = [make(seed) for seed in range(1, args.random + 1)
                     for make in (random_scenario, wide_random_scenario)]
        out_dir = args.out
    else:
        scenarios = SCENARIOS
        out_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                               "..", "testdata")
    for scenario in scenarios:
        path = os.path.join(out_dir, "clock_adjuster_%s.txt" % scenario["name"])
        with open(path, "w") as f:
            f.write(golden_text(scenario))
        if not args.random:
            print("wrote", os.path.normpath(path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
