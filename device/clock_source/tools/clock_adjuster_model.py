#!/usr/bin/env python3
"""Reference model of the clock loop's adaptive adjuster.

An independent re-statement, in plain Python, of what the adjuster and the
adjustable clock compute: the interval pre-filter, the adaptive tracking
loop, the spans of whole periods that the filters are fed (ticks out of
place merged into the spans around them), the ratio and buffer-recovery
state machine, and the unit count that the adjustment file receives, with
every single-precision step rounded to float32. It writes one golden file per scenario into ../testdata/; the C++
test (clock_adjuster_golden_unittest.cc) replays the same scenarios through
the real adjuster and compares the file batch by batch.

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
# A span is whole when within 1/WHOLE_FRACTION of a period of k periods.
WHOLE_FRACTION = 4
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


# --- the adjuster -----------------------------------------------------------


def ppm_to_ratio(ppm):
    return f32(ppm / 1e6) + 1.0


def ratio_to_ppm(ratio):
    return f32(ratio * 1e6 - 1e6)


class TickSpans:
    """Turns reference ticks into measurements of one period each.

    Intervals are summed from the last tick taken as in place (the anchor)
    into an open span. A span that is within a quarter period of k whole
    periods (k >= 1, short of a gap) gives k measurements of span / k. The
    open span is closed at a tick only when the interval before that tick
    and the interval after it are whole too, so a tick out of place (late,
    early, a repeat standing for a missed tick) is merged into the span
    around it instead of ending one. Repeated timestamps say nothing and are
    passed over.
    """

    def __init__(self, expected_us):
        self.expected = expected_us
        self.restart()

    def restart(self):
        """From a made-up tick in place (the first one, or after zeros)."""
        self.span = 0  # us from the anchor to the last tick
        self.best = 0  # the span to the open span's best tick; 0: none
        self.best_residual = 0
        self.end_periods = 1  # periods of the last tick's own interval
        self.anchored = True

    def is_gap(self, x):
        return abs(x - self.expected) >= GAP_FACTOR * self.expected

    def residual(self, x):
        """(k, |x - k periods|) for the nearest k >= 1, or None."""
        if self.is_gap(x):
            return None
        k = round_half_away(x / self.expected)
        if k < 1:
            return None
        return k, abs(x - k * self.expected)

    def periods(self, x):
        r = self.residual(x)
        if r is None or r[1] * WHOLE_FRACTION > self.expected:
            return 0
        return r[0]

    def add(self, d, out):
        """The next interval d; spans measured go to out (k, span).

        Returns the span that was a gap (None when there was none).
        """
        if self.is_gap(d):
            self.drop(out)
            return d
        if d == 0:
            return None  # The same tick again.
        k = self.periods(d)
        if not self.anchored:
            # After a gap: the first tick whose intervals on both sides
            # are whole anchors the next span.
            if k and self.end_periods:
                self.anchored = True
                self.span = 0
                self.best = 0
                self.extend(d, k)
            else:
                self.end_periods = k
            return None
        if k and self.close(out):
            self.extend(d, k)
            return None
        if self.is_gap(self.span + d):
            if self.close(out):
                self.extend(d, k)
                return None
            if self.best:
                # No tick of the open span was in place within the gap
                # limit: the one nearest whole periods ends it.
                out.append((self.periods(self.best), self.best))
                self.span -= self.best
                self.best = 0
                if not self.is_gap(self.span + d):
                    self.extend(d, k)
                    return None
            gap = self.span + d
            self.drop(out)
            return gap
        self.extend(d, k)
        return None

    def end_batch(self, out):
        """A batch that ends on a tick of one whole period is measured up
        to it; any other last tick waits for the next batch's first."""
        if self.end_periods == 1:
            self.close(out)

    def close(self, out):
        k = self.periods(self.span)
        if k == 0 or self.end_periods == 0:
            return False
        out.append((k, self.span))
        self.span = 0
        self.best = 0
        return True

    def drop(self, out):
        self.close(out)
        self.span = 0
        self.best = 0
        self.end_periods = 0
        self.anchored = False

    def extend(self, d, k):
        self.span += d
        self.end_periods = k
        r = self.residual(self.span)
        if (r is not None and r[1] * WHOLE_FRACTION <= self.expected and
                (self.best == 0 or r[1] < self.best_residual)):
            self.best = self.span
            self.best_residual = r[1]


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
        self.last_ref = 0  # No tick seen yet (a tick of 0 is none).
        self.spans = TickSpans(expected_us)

    def set_delay(self, delay_us):
        self.delay_error = delay_us - TARGET_DELAY_US

    def on_batch(self, timestamps):
        if self.last_ref == 0:
            # A made-up predecessor one average interval back, in place.
            self.last_ref = math.trunc(float(timestamps[0]) - self.average)
            self.spans.restart()
        measured = []
        for ts in timestamps:
            interval = ts - self.last_ref
            self.last_ref = ts
            # A gap or a tick that does not advance forces a clock-sync
            # step.
            if self.spans.add(interval, measured) is not None or interval <= 0:
                self.state = CLOCK_SYNC
        self.spans.end_batch(measured)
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
                ratio = self.expected_us / self.average + RATIO_OFFSET
            else:
                ratio = math.nan
            if not math.isfinite(ratio):
                ratio = self.adj_factor  # The previous factor is kept.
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
# after them go on as if nothing had been frozen. A "moved" tick is that one
# tick shifted by its microseconds (the ticks around it stay), and "missing"
# ticks are not delivered at all (the next delivered tick is the one after
# them). A scenario may give its own expected interval and batch size; the
# defaults are below.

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
    # tenth faster: the trim stops at its limit, also through a buffer
    # recovery.
    dict(name="slow_reference", tick=(1100, 1), batches=40,
         delays=[(20, 39, 9000)], recovery=[(0, 39, "on")]),
    dict(name="fast_reference", tick=(900, 1), batches=40,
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
]



def random_scenario(seed):
    """A reference with ticks out of place at random, for checking that the
    adjuster and this model agree on patterns nobody wrote by hand: exact or
    offset by up to 3000 ppm, with or without jitter, with late and early
    ticks, missed ticks, runs of repeats, alternating repeats, pauses and
    steps, and a buffer recovery now and then."""
    rng = random.Random(seed)
    expected = rng.choice([1000, 10000])
    size = 1000 if expected == 1000 else 100
    batches = rng.randint(10, 40) if expected == 1000 else rng.randint(30, 120)
    ppm = rng.choice([0, 0, 200, -1000, rng.randint(-3000, 3000)])
    den = 1000
    num = round(expected * den * 1e6 / (1e6 + ppm))
    total = batches * size
    frozen, moved, missing, gaps = [], [], [], []
    k = rng.randint(5, 40)
    while k < total - 20:
        b, i = divmod(k, size)
        kind = rng.choice(["late", "early", "missing", "hold", "alternate",
                           "pause", "step"])
        if kind == "late":
            moved.append((b, i, rng.randint(1, 9 * expected)))
        elif kind == "early":
            moved.append((b, i, -rng.randint(1, 2 * expected)))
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
        k += rng.randint(10, 40)
    delays, recovery = [], []
    b = rng.randint(0, 10)
    while b < batches:
        last = min(batches - 1, b + rng.randint(1, 30))
        delays.append((b, last, rng.choice([9000, 11000, 13000])))
        recovery.append((b, last, rng.choice(["on", "off"])))
        b = last + 1 + rng.randint(0, 10)
    return dict(name="random_%d" % seed, tick=(num, den), expected_us=expected,
                batch_size=size, batches=batches,
                jitter=rng.choice([0, 0, 3, expected // 50]),
                initial_units=rng.randint(-2000, 2000), gaps=gaps,
                frozen=frozen, moved=moved, missing=missing, delays=delays,
                recovery=recovery)


# Random patterns whose golden files are checked in (more can be written
# by hand with --random).
SCENARIOS += [random_scenario(seed) for seed in (1, 2, 3, 4)]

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
    moved = {b * size + i: us for b, i, us in scenario.get("moved", [])}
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
    for b, i, count in scenario.get("missing", []):
        out.append("missing %d %d %d" % (b, i, count))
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
    # One tick late by a period and a microsecond: exact spans around it.
    spans, out = TickSpans(10000), []
    for d in (10000, 20001, -1, 10000, 10000):
        spans.add(d, out)
    spans.end_batch(out)
    assert out == [(1, 10000), (3, 30000), (1, 10000)], out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument(
        "--random", type=int, metavar="N",
        help="write the golden files of N random scenarios (seeds 1 to N) "
        "into --out instead; replay them with CLOCK_ADJUSTER_GOLDEN_DIR set "
        "to that directory when running the golden test")
    parser.add_argument("--out", help="directory for --random")
    args = parser.parse_args()
    self_check()
    if args.random:
        if not args.out:
            parser.error("--random needs --out")
        os.makedirs(args.out, exist_ok=True)
        scenarios = [random_scenario(seed)
                     for seed in range(1, args.random + 1)]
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
