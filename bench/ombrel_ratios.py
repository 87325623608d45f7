"""The puppet library's figures from one run of bench_ombrel: per puppet shape,
Puppet::update against the hand-written frame (goal at most 1.15) and the bare
simdjson parse against the JSON phase (goal at least 0.75), each as the
minimum, median and maximum over the repetitions, repetition i of one
benchmark paired with repetition i of the other. Also the best the JSON phase
could reach: the bare parse against the parse with one pass over the tape
plus the GL driver's work for the drawables' buffers.

Usage:
  SDL_VIDEODRIVER=offscreen build/release/bench/bench_ombrel \\
      --benchmark_filter='Update|Reference|Simdjson|JsonPhase|TapeWalk|DrawableBuffers' \\
      --benchmark_repetitions=9 \\
      --benchmark_enable_random_interleaving=true \\
      --benchmark_out=ombrel.json --benchmark_out_format=json
  python3 bench/ombrel_ratios.py ombrel.json
"""

import json
import statistics
import sys
from collections import defaultdict

# (figure, numerator, denominators summed, goal text)
FIGURES = [
    ("update / hand-written frame", "PuppetUpdate", ["UpdateReference"], "<= 1.15"),
    ("bare parse / JSON phase", "BareSimdjsonParse", ["PuppetJsonPhase"], ">= 0.75"),
    ("bare parse / (parse and tape pass + drawables' GL buffers), the phase's bound", "BareSimdjsonParse",
     ["ParseAndTapeWalk", "DrawableBuffers"], "none"),
]


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    # times[name][shape][repetition] = real time of one iteration, in seconds
    times = defaultdict(lambda: defaultdict(dict))
    seconds = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    shapes = []
    for run in runs:
        if run.get("run_type") != "iteration":
            continue
        name, _, shape = run["run_name"].partition("/")
        if shape not in shapes:
            shapes.append(shape)
        times[name][shape][run.get("repetition_index", 0)] = run["real_time"] * seconds[run["time_unit"]]
    for figure, top, bottoms, goal in FIGURES:
        print(f"{figure} (goal {goal}): min / median / max")
        for shape in shapes:
            over = times[top].get(shape)
            unders = [times[bottom].get(shape) for bottom in bottoms]
            if not over or not all(unders):
                continue
            pairs = [i for i in sorted(over) if all(i in under for under in unders)]
            ratios = [over[i] / sum(under[i] for under in unders) for i in pairs]
            if not ratios:
                continue
            print(f"  {shape:14s} {min(ratios):.2f} / {statistics.median(ratios):.2f} / {max(ratios):.2f}"
                  f"   ({len(ratios)} pairs)")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
