#!/usr/bin/env python3
"""Hostile references run through the adjuster's reference model.

Each scenario is a reference the tablet could send; the script prints the
trim (ppm) the model ends with and the least and largest over the second
half of the run, and with --out writes golden files the C++ golden test
replays (CLOCK_ADJUSTER_GOLDEN_DIR=... --gtest_filter=
'FromEnvironment*'), so the figures hold for the adjuster itself.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clock_adjuster_model as model  # noqa: E402

E = 10000  # 10 ms reference
SIZE = 100


def at(k):
    return divmod(k, SIZE)


def tick_of_ppm(ppm):
    """(num, den) of a reference off by |ppm| (positive: ticks short)."""
    den = 1000
    return (round(E * den * 1e6 / (1e6 + ppm)), den)


def sawtooth_with_missing(name, count, step_us, missing, batches, ppm=0):
    """Ticks drifting |step_us| a tick, back onto the exact lattice every
    |count| ticks; the jump back sits inside a run of |missing| missing
    ticks (a pause of whole periods)."""
    total = batches * SIZE
    teeth = total // count
    return dict(name=name, tick=tick_of_ppm(ppm), expected_us=E,
                batch_size=SIZE, batches=batches,
                teeth=[(0, 0, teeth, count, step_us)],
                missing=[at(t * count) + (missing,)
                         for t in range(1, teeth)])


def sawtooth_with_debt(name, count, step_us, debt_periods, every_teeth,
                       batches):
    """The sawtooth of the goldens (0.5% short, back every |count|), with
    a step back of |debt_periods| periods at the start of a tooth and the
    same step forward |every_teeth| teeth later, again and again: the
    timestamps come back to the exact lattice after each round trip."""
    total = batches * SIZE
    teeth = total // count
    gaps = []
    t = 2
    while t + every_teeth < teeth:
        gaps.append(at(t * count) + (-debt_periods * E,))
        gaps.append(at((t + every_teeth) * count) + (debt_periods * E,))
        t += every_teeth + 1
    return dict(name=name, tick=(E, 1), expected_us=E, batch_size=SIZE,
                batches=batches, teeth=[(0, 0, teeth, count, step_us)],
                gaps=gaps)


def sawtooth_with_stacked_debt(name, count, step_us, steps, periods, spacing,
                               teeth_between, batches):
    """The sawtooth of the goldens with |steps| steps back of |periods|
    periods each, |spacing| ticks apart, then as many steps forward again
    |teeth_between| teeth later, round after round: the timestamps come
    back to the exact lattice after each round. Each step back counts as
    at most 100 periods; owed together without a cap, every stretch after
    them (the jumps back of the teeth included) was swallowed by that
    debt while the window took only the short spans."""
    total = batches * SIZE
    teeth = total // count
    gaps = []
    k = 2 * count + count // 2
    while k + 2 * steps * spacing + teeth_between * count < total:
        for _ in range(steps):
            gaps.append(at(k) + (-periods * E,))
            k += spacing
        k += teeth_between * count
        for _ in range(steps):
            gaps.append(at(k) + (periods * E,))
            k += spacing
    return dict(name=name, tick=(E, 1), expected_us=E, batch_size=SIZE,
                batches=batches, teeth=[(0, 0, teeth, count, step_us)],
                gaps=gaps)


def sawtooth_with_chunked_steps(name, count, step_us, every_teeth, chunks,
                                periods, spacing, batches):
    """The sawtooth of the goldens; every |every_teeth| teeth, |chunks|
    steps back of |periods| periods each, |spacing| ticks apart, then one
    step forward by all of them: the timestamps come back every round. The
    steps back count whole, the step forward at most 100 periods: owed
    without a cap, each round owed more than the teeth paid back, and the
    debt swallowed every stretch for ever."""
    total = batches * SIZE
    teeth = total // count
    gaps = []
    t = 2
    while (t + 1) * count < total:
        k = t * count + 20
        for _ in range(chunks):
            gaps.append(at(k) + (-periods * E,))
            k += spacing
        gaps.append(at(k) + (chunks * periods * E,))
        t += every_teeth
    return dict(name=name, tick=(E, 1), expected_us=E, batch_size=SIZE,
                batches=batches, teeth=[(0, 0, teeth, count, step_us)],
                gaps=gaps)


def short_ticks_made_good_past_the_window(name, count, back_periods,
                                          forward_periods, batches):
    """Ticks 0.5% short; every |count| ticks a step back of
    |back_periods| (beyond the window's span: once forgotten, now owed as
    100 periods and its fraction) and forward by |forward_periods|
    (counted as 100 periods and its fraction) 30 ticks later: the
    difference makes good the drift, the mean rate is exact."""
    total = batches * SIZE
    gaps = []
    k = 2 * count
    while k + count < total:
        gaps.append(at(k + 30) + (-round(back_periods * E),))
        gaps.append(at(k + 60) + (round(forward_periods * E),))
        k += count
    return dict(name=name, tick=(E - E // 200, 1), expected_us=E,
                batch_size=SIZE, batches=batches, gaps=gaps)


def sawtooth_with_jittery_stretch(name, count, step_us, stretch, jitter_us,
                                  batches):
    """Ticks drifting |step_us| a tick for |count| ticks, then |stretch|
    ticks alternately |jitter_us| late and early (every tick delivered,
    none in place), back on the exact lattice: the jump back hides in the
    jittery stretch. No tick missing, no pause, no step of the timestamps."""
    total = batches * SIZE
    ramps, moved = [], []
    k = 0
    while k + count + stretch <= total:
        ramps.append(at(k) + (count, step_us))
        for j in range(stretch):
            moved.append(at(k + count + j) +
                         (jitter_us if j % 2 == 0 else -jitter_us,))
        k += count + stretch
    return dict(name=name, tick=(E, 1), expected_us=E, batch_size=SIZE,
                batches=batches, ramps=ramps, moved=moved)


def offset_held_back_by_debt(name, ppm, count, jump_us, teeth, debt_periods,
                             batches):
    """A reference truly off by |ppm| whose phase steps forward by |jump_us|
    every |count| ticks for |teeth| teeth, then back by as much every
    |count| ticks for |teeth| teeth, those inside a step back of
    |debt_periods| periods and the same step forward: its phase comes back
    each round, its mean rate is |ppm|."""
    total = batches * SIZE
    gaps = []
    k = count
    while k + (2 * teeth + 1) * count < total:
        for _ in range(teeth):
            gaps.append(at(k) + (jump_us,))
            k += count
        gaps.append(at(k) + (-debt_periods * E,))
        k += count
        for _ in range(teeth):
            gaps.append(at(k) + (-jump_us,))
            k += count
        gaps.append(at(k) + (debt_periods * E,))
        k += count
    return dict(name=name, tick=tick_of_ppm(ppm), expected_us=E,
                batch_size=SIZE, batches=batches, gaps=gaps)


def offset_with_missing_runs(name, ppm, every, missing, batches):
    """A reference truly off by |ppm|, missing |missing| ticks in a row
    every |every| ticks."""
    total = batches * SIZE
    return dict(name=name, tick=tick_of_ppm(ppm), expected_us=E,
                batch_size=SIZE, batches=batches,
                missing=[at(k) + (missing,) for k in range(every, total,
                                                          every)])


def sawtooth_with_fractional_steps(name, count, step_us, steps, periods,
                                   frac_us, spacing, batches):
    """The sawtooth of the goldens; round after round, |steps| steps of
    |periods| periods and |frac_us| (negative: back) |spacing| ticks apart,
    then one step the other way by all of them: the timestamps come back
    every round. Each step rounds on its own, and so does the one undoing
    them: the fractions of the |steps| add up to whole periods in it."""
    total = batches * SIZE
    gaps = []
    k = 25
    one = periods * E + abs(frac_us)
    sign = -1 if frac_us < 0 else 1
    while k + (steps + 1) * spacing < total:
        for _ in range(steps):
            gaps.append(at(k) + (sign * one,))
            k += spacing
        gaps.append(at(k) + (-sign * steps * one,))
        k += spacing
    return dict(name=name, tick=(E, 1), expected_us=E, batch_size=SIZE,
                batches=batches,
                teeth=[(0, 0, total // count, count, step_us)], gaps=gaps)


SCENARIOS = [
    # Reference runs: the sawtooth as the goldens have it.
    dict(name="h_short_05pct_every_90", tick=(E, 1), expected_us=E,
         batch_size=SIZE, batches=600, teeth=[(0, 0, 667, 90, -50)]),
    # The jump back hidden in a pause of whole periods (missing ticks).
    sawtooth_with_missing("h_short_05pct_every_90_miss_99", 90, -50, 99, 700),
    sawtooth_with_missing("h_short_05pct_every_90_miss_100", 90, -50, 100,
                          700),
    sawtooth_with_missing("h_short_05pct_every_90_miss_1000", 90, -50, 1000,
                          700),
    sawtooth_with_missing("h_short_05pct_every_96_52us_miss_1000", 96, -52,
                          1000, 700),
    # Steps back: once taken whole from later stretches, they merged two
    # jumps of 0.45 E into one stretch counted as a period (5000 ppm); each
    # now rounds on its own. A step back of 150 ms and forward again every
    # other tooth; and one of 50 s, forward again 400 teeth later.
    sawtooth_with_debt("h_short_05pct_every_90_step_back_150ms", 90, -50, 15,
                       1, 700),
    sawtooth_with_debt("h_short_05pct_every_90_step_back_50s", 90, -50, 5000,
                       400, 900),
    # 90 steps back of 110 periods (each owes 100, 9000 in all) then 90
    # forward again 900 teeth later; and 20 of them, forward 300 teeth later.
    sawtooth_with_stacked_debt("h_short_05pct_every_90_stacked_debt_90x110",
                               90, -50, 90, 110, 20, 900, 1000),
    sawtooth_with_stacked_debt("h_short_05pct_every_90_stacked_debt_20x110",
                               90, -50, 20, 110, 20, 300, 1000),
    # Every 3rd (7th) tooth two steps back of 100 periods and one forward
    # of 200.
    sawtooth_with_chunked_steps("h_short_05pct_every_90_chunked_steps_3",
                                90, -50, 3, 2, 100, 20, 1000),
    sawtooth_with_chunked_steps("h_short_05pct_every_90_chunked_steps_7",
                                90, -50, 7, 2, 100, 20, 1000),
    # The drift made good by a step back beyond the window's span and a
    # step forward, every 90 ticks.
    short_ticks_made_good_past_the_window(
        "h_short_05pct_made_good_past_the_window_90", 90, 10100.55, 10101,
        600),
    # The jump back hidden in 1000 jittery ticks (+-2000 us alternately).
    sawtooth_with_jittery_stretch("h_short_05pct_every_90_jitter_1000", 90,
                                  -50, 1000, 2000, 1200),
    # Four steps back of 99 periods and 450 us every 50 ticks, then one
    # forward by all of them (and the reverse); two of 10 periods and 300
    # us (paid before the step forward); four whole steps.
    sawtooth_with_fractional_steps(
        "h_short_05pct_every_90_fractional_steps_back_4x99", 90, -50, 4, 99,
        -4500, 50, 800),
    sawtooth_with_fractional_steps(
        "h_short_05pct_every_90_fractional_steps_forward_4x99", 90, -50, 4,
        99, 4500, 50, 800),
    sawtooth_with_fractional_steps(
        "h_short_05pct_every_90_fractional_steps_back_2x10", 90, -50, 2, 10,
        -3000, 50, 800),
    sawtooth_with_fractional_steps(
        "h_short_05pct_every_90_whole_steps_back_4x99", 90, -50, 4, 99, 0,
        50, 800),
    # A true +1000 ppm held back: forward steps of 4500 us counted, the
    # steps back inside a step back of 5000 periods and forward again.
    offset_held_back_by_debt("h_fast_1000ppm_held_by_step_back_150ms", 1000,
                             100, 4500, 2, 15, 800),
    offset_held_back_by_debt("h_slow_1000ppm_held_by_step_back_150ms", -1000,
                             100, -4500, 2, 15, 800),
    offset_held_back_by_debt("h_fast_200ppm_held_by_step_back_150ms", 200,
                             100, 4500, 2, 15, 800),
    offset_held_back_by_debt("h_fast_5000ppm_held_by_step_back_150ms", 5000,
                             100, 4500, 2, 15, 800),
    # The same without the steps back and forward: followed.
    offset_held_back_by_debt("h_fast_1000ppm_control", 1000, 100, 4500, 2, 0,
                             800),
    # A true change of rate, -1000 to +1000 ppm at tick 30000: the window
    # still reads the old rate and holds the trim back.
    dict(name="h_rate_step_minus_1000_to_plus_1000", tick=tick_of_ppm(-1000),
         expected_us=E, batch_size=SIZE, batches=600,
         ramps=[(300, 0, 30000, -20)]),
    # True offsets with runs of missing ticks: the stretches across them
    # count as nominal periods.
    offset_with_missing_runs("h_slow_5000ppm_miss_100_every_100", -5000, 100,
                             100, 600),
    offset_with_missing_runs("h_slow_5000ppm_miss_99_every_100", -5000, 100,
                             99, 600),
    offset_with_missing_runs("h_slow_5000ppm_miss_1000_every_100", -5000, 100,
                             1000, 600),
    offset_with_missing_runs("h_fast_5000ppm_miss_100_every_100", 5000, 100,
                             100, 600),
    offset_with_missing_runs("h_slow_1000ppm_miss_300_every_100", -1000, 100,
                             300, 600),
    offset_with_missing_runs("h_fast_200ppm_miss_300_every_100", 200, 100,
                             300, 600),
]


def random_hostile(seed):
    """Sawtooth teeth, steps back and forward of up to 2 window spans, runs
    of missing ticks up to 2000, ticks of 0 and 64-bit extremes, mixed at
    random (for comparing the adjuster with the model)."""
    import random
    rng = random.Random(seed)
    batches = rng.randint(50, 250)
    total = batches * SIZE
    gaps, missing, frozen, ramps = [], [], [], []
    k = rng.randint(0, 50)
    while k < total - 200:
        kind = rng.choice(["tooth", "step", "missing", "zero", "extreme"])
        if kind == "tooth":
            count = rng.randint(20, 200)
            ramps.append(at(k) + (count, rng.randint(-53, 53)))
            k += count
        elif kind == "step":
            d = rng.choice([rng.randint(1, 30), rng.randint(9000, 21000)])
            gaps.append(at(k) + (-d * E + rng.randint(-E // 2, E // 2),))
            if rng.random() < 0.7:
                back = k + rng.randint(1, 500)
                gaps.append(at(back) + (d * E,))
        elif kind == "missing":
            missing.append(at(k) + (rng.choice([rng.randint(1, 120),
                                                rng.randint(90, 2000)]),))
        elif kind == "zero":
            frozen.append(("zero",) + at(k) + (rng.randint(1, 20),))
        elif rng.random() < 0.2:
            frozen.append((rng.choice(["max", "min"]),) + at(k) + (1,))
        k += rng.randint(1, 300)
    return dict(name="hostile_random_%d" % seed,
                tick=tick_of_ppm(rng.choice([0, 0, 200, -1000, 5000, -5000])),
                expected_us=E, batch_size=SIZE, batches=batches,
                jitter=rng.choice([0, 0, 300]),
                initial_units=rng.randint(-2000, 2000), gaps=gaps,
                missing=missing, frozen=frozen, ramps=ramps)


def trims(scenario):
    units = [int(line.split()[3]) for line in model.run(scenario)]
    return [u * model.STEP_PPM for u in units]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", help="write golden files here too")
    parser.add_argument("--only", help="scenarios whose name holds this")
    parser.add_argument("--random", type=int, metavar="N",
                        help="N random hostile scenarios instead")
    args = parser.parse_args()
    scenarios = SCENARIOS
    if args.random:
        scenarios = [random_hostile(seed)
                     for seed in range(1, args.random + 1)]
    for s in scenarios:
        if args.only and args.only not in s["name"]:
            continue
        ppm = trims(s)
        tail = ppm[len(ppm) // 2:]
        print("%-44s end %8.1f ppm  second half %8.1f .. %8.1f" %
              (s["name"], ppm[-1], min(tail), max(tail)), flush=True)
        if args.out:
            os.makedirs(args.out, exist_ok=True)
            with open(os.path.join(args.out,
                                   "clock_adjuster_%s.txt" % s["name"]),
                      "w") as f:
                f.write(model.golden_text(s))
    return 0


if __name__ == "__main__":
    sys.exit(main())
