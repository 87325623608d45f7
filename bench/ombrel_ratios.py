"""The puppet library's figures from one run of bench_ombrel: per puppet shape,
Puppet::update against the hand-written frame (goal at most 1.15) and the bare
simdjson parse against the JSON phase (goal at least 0.75), each as the
minimum, median and maximum over the repetitions, repetition i of one
benchmark paired with repetition i of the other.

Usage:
  SDL_VIDEODRIVER=offscreen build/release/bench/bench_ombrel \\
      --benchmark_filter='Update|Reference|Simdjson|JsonPhase' --benchmark_repetitions=9 \\
      --benchmark_enable_random_interleaving=true \\
      --benchmark_out=ombrel.json --benchmark_out_format=json
  python3 bench/ombrel_ratios.py ombrel.json
"""

import json
import statistics
import sys
from collections import defaultdict

# (figure, numerator, denominator, goal text)
FIGURES = [
    ("update / hand-written frame", "PuppetUpdate", "UpdateReference", "<= 1.15"),
    ("bare parse / JSON phase", "BareSimdjsonParse", "PuppetJsonPhase", ">= 0.75"),
]


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    # times[name][shape][repetition] = real time of one iteration
    times = defaultdict(lambda: defaultdict(dict))
    shapes = []
    for run in runs:
        if run.get("run_type") != "iteration":
            continue
        name, _, shape = run["run_name"].partition("/")
        if shape not in shapes:
            shapes.append(shape)
        times[name][shape][run.get("repetition_index", 0)] = run["real_time"]
    for figure, top, bottom, goal in FIGURES:
        print(f"{figure} (goal {goal}): min / median / max")
        for shape in shapes:
            over, under = times[top].get(shape), times[bottom].get(shape)
            if not over or not under:
                continue
            ratios = [over[i] / under[i] for i in sorted(over) if i in under]
            print(f"  {shape:14s} {min(ratios):.2f} / {statistics.median(ratios):.2f} / {max(ratios):.2f}"
                  f"   ({len(ratios)} pairs)")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
