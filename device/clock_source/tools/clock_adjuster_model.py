#!/usr/bin/env python3
"""Reference model of the clock loop's adaptive adjuster.

An independent re-statement, in plain Python, of what the adjuster and the
adjustable clock compute: the interval pre-filter, the adaptive tracking
loop, the ratio and buffer-recovery state machine, and the unit count that
the adjustment file receives, with every single-precision step rounded to
float32. It writes one golden file per scenario into ../testdata/; the C++
test (clock_adjuster_golden_unittest.cc) replays the same scenarios through
the real adjuster and compares the file batch by batch.

Not part of the build. Standard library only. Run it after a deliberate
change of the adjuster's arithmetic and commit the new golden files:

    python3 device/clock_source/tools/clock_adjuster_model.py
"""

import math
import os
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


# --- the adjuster -----------------------------------------------------------


def ppm_to_ratio(ppm):
    return f32(ppm / 1e6) + 1.0


def ratio_to_ppm(ratio):
    return f32(ratio * 1e6 - 1e6)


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
        self.after_stall = False  # The last tick did not advance.

    def set_delay(self, delay_us):
        self.delay_error = delay_us - TARGET_DELAY_US

    def on_batch(self, timestamps):
        if self.last_ref == 0:
            # A made-up predecessor one average interval back, which ends
            # any run of ticks that did not advance.
            self.last_ref = math.trunc(float(timestamps[0]) - self.average)
            self.after_stall = False
        total, count = 0.0, 0
        for ts in timestamps:
            interval = ts - self.last_ref
            # Far from the expected interval, not advancing at all, or the
            # first advance after ticks that did not: that one spans an
            # unknown number of periods.
            gap = abs(interval - self.expected_us) >= GAP_FACTOR * self.expected_us
            stalled = not gap and interval <= 0
            closes_stall = not gap and not stalled and self.after_stall
            self.after_stall = stalled
            self.last_ref = ts
            if gap or stalled or closes_stall:
                self.state = CLOCK_SYNC
            else:
                y = self.loop.update(self.lowpass.update(float(interval)))
                total += y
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
# after them go on as if nothing had been frozen. A scenario may give its
# own expected interval and batch size; the defaults are below.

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
    # A reference that advances, but five times slower than it should, and
    # one five times faster: the trim stops at its limit, also through a
    # buffer recovery.
    dict(name="slow_reference", tick=(5000, 1), batches=40,
         delays=[(20, 39, 9000)], recovery=[(0, 39, "on")]),
    dict(name="fast_reference", tick=(200, 1), batches=40,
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
]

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
    frozen = {}
    for kind, b, i, count in scenario.get("frozen", []):
        for k in range(b * size + i, b * size + i + count):
            if kind != "alternate" or (k - b * size - i) % 2 == 1:
                frozen[k] = kind
    seed = JITTER_SEED
    shift = 0
    gap_index = 0
    delivered = 0
    for b in range(scenario["batches"]):
        batch = []
        for i in range(size):
            k = b * size + i
            while gap_index < len(gaps) and gaps[gap_index][0] <= k:
                shift += gaps[gap_index][1]
                gap_index += 1
            jitter = 0
            if amplitude > 0:
                seed = (seed * 1103515245 + 12345) % 2**32
                jitter = ((seed >> 16) % (2 * amplitude + 1)) - amplitude
            tick = START_US + (k * num) // den + jitter + shift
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


def main():
    self_check()
    out_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           "..", "testdata")
    for scenario in SCENARIOS:
        path = os.path.join(out_dir, "clock_adjuster_%s.txt" % scenario["name"])
        with open(path, "w") as f:
            f.write(golden_text(scenario))
        print("wrote", os.path.normpath(path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
