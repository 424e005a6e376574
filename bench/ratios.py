"""Reads the JSON output of one fsrl_bench run and prints the figures, the
ratios the benchmarks are judged by, and whether each target holds.

Usage: python3 bench/ratios.py RESULTS.json [--markdown]
Exit status: 0 when every target holds, 1 when one is missed, 2 when the
results lack a benchmark or a counter (or a benchmark reported an error).

With several repetitions the median of each benchmark is used.
"""

import json
import statistics
import sys

CHECK = "BM_CheckSignalGroup/detection"
CHECK_STATUS1 = "BM_CheckSignalGroup/status1"
FLOOR = "BM_Floor/straight_line_detection"
MEMCPY = "BM_Floor/memcpy_scan"
CRC = "BM_Crc16/48"
FULL = "BM_ProcessFsrlInput/full_scan"
NO_NEW = "BM_ProcessFsrlInput/no_new_data"
LOST = "BM_ProcessFsrlInput/comm_lost"
READ = "BM_GetFsrlDetections"
ALL = [CHECK, CHECK_STATUS1, CRC, FLOOR, MEMCPY, FULL, NO_NEW, LOST, READ]
PROCESSING = [FULL, NO_NEW, LOST]

# Groups read by a processing call that finds a complete scan: the 40
# detection groups and both status groups, each allocating its decoded-value
# storage once.
GROUPS_PER_SCAN = 42


class MissingResult(Exception):
    pass


def base_name(name):
    """'BM_X/y/manual_time' and 'BM_X/y' name the same benchmark."""
    return name[: -len("/manual_time")] if name.endswith("/manual_time") else name


def medians(results):
    """Median real time (ns) and median counters of each benchmark."""
    runs = {}
    for run in results["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration":
            continue
        name = base_name(run["run_name"] if "run_name" in run else run["name"])
        if run.get("error_occurred"):
            raise MissingResult(f"{name}: {run.get('error_message', 'error')}")
        runs.setdefault(name, []).append(run)
    figures = {}
    for name, repetitions in runs.items():
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[repetitions[0]["time_unit"]]
        figure = {"ns": statistics.median(r["real_time"] * scale for r in repetitions)}
        for counter in ("allocs", "allocs_max", "retained"):
            if counter in repetitions[0]:
                figure[counter] = statistics.median(r[counter] for r in repetitions)
        figures[name] = figure
    for name in ALL:
        if name not in figures:
            raise MissingResult(f"no result for {name}")
    for name in PROCESSING:
        for counter in ("allocs", "allocs_max", "retained"):
            if counter not in figures[name]:
                raise MissingResult(f"{name} has no counter {counter}")
    return figures


def targets(figures):
    """(description, value, limit, holds) of every target."""
    check = figures[CHECK]["ns"]
    full = figures[FULL]["ns"]
    rows = [
        (f"{CHECK} / {FLOOR}", check / figures[FLOOR]["ns"], 1.5),
        (f"{FULL} / (42 x {CHECK})", full / (GROUPS_PER_SCAN * check), 1.3),
        (f"{NO_NEW} / {FULL}", figures[NO_NEW]["ns"] / full, 0.5),
        (f"{FULL} allocs per call (most)", figures[FULL]["allocs_max"], GROUPS_PER_SCAN),
    ]
    for name in PROCESSING:
        rows.append((f"{name} blocks retained per call", figures[name]["retained"], 0))
    return [(text, value, limit, value <= limit) for text, value, limit in rows]


def print_plain(figures, rows):
    print("figures (median real time per iteration)")
    for name in ALL:
        figure = figures[name]
        extra = "".join(
            f"  {c}={figure[c]:g}" for c in ("allocs", "allocs_max", "retained") if c in figure
        )
        print(f"  {name:<36} {figure['ns']:>12.1f} ns{extra}")
    print(f"  device activator answers on a checking call (comm_lost allocs): "
          f"{figures[LOST]['allocs_max']:g}")
    print("targets")
    for text, value, limit, holds in rows:
        print(f"  {'holds ' if holds else 'MISSED'}  {text}: {value:.3g} (at most {limit:g})")


def print_markdown(figures, rows):
    print("| Target | Ratio or count | Limit | Holds |")
    print("|---|---|---|---|")
    for text, value, limit, holds in rows:
        print(f"| {text} | {value:.3g} | {limit:g} | {'yes' if holds else 'no'} |")


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--markdown"):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as file:
        results = json.load(file)
    try:
        figures = medians(results)
    except MissingResult as missing:
        print(f"incomplete results: {missing}", file=sys.stderr)
        return 2
    rows = targets(figures)
    (print_markdown if len(argv) == 3 else print_plain)(figures, rows)
    return 0 if all(holds for *_, holds in rows) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
