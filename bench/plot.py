#!/usr/bin/env python3
"""Draws two SVG charts from one benchmark run, with gnuplot (Debian: gnuplot-nox).

  build/QuilletBenchmark --benchmark_out=bench.json --benchmark_out_format=json ...
  build/QuilletPeerLatency --json=latency.json
  bench/plot.py bench.json latency.json docs/

writes docs/message-size.svg (ns per message against text size, Quillet and
spdlog, from the medians when the run had repetitions) and
docs/latency.svg (the percentiles of W1 and W2 for both, synchronous and in
the background, log scale).
"""
import json
import os
import re
import statistics
import subprocess
import sys


def per_size(runs, pattern):
    """{bytes: ns per message} for the benchmarks whose name matches pattern."""
    times = {}
    medians = {}
    for run in runs:
        match = re.fullmatch(pattern, run.get("run_name", run["name"]))
        if not match or run.get("error_occurred"):
            continue
        size = int(match.group(1))
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians[size] = run["real_time"] * scale
        else:
            times.setdefault(size, []).append(run["real_time"] * scale)
    return medians or {size: statistics.median(values) for size, values in times.items()}


def gnuplot(script):
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def block(name, rows):
    return "$%s << EOD\n%s\nEOD\n" % (name, "\n".join(" ".join(str(v) for v in row) for row in rows))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    bench_path, latency_path, out_dir = sys.argv[1:]
    with open(bench_path) as f:
        bench = json.load(f)
    with open(latency_path) as f:
        latency = json.load(f)
    os.makedirs(out_dir, exist_ok=True)
    context = bench.get("context", {})
    when = context.get("date", "")[:10]

    quillet = per_size(bench["benchmarks"], r"W1_NullToFile/bytes:(\d+)/devices:1/depth:1")
    spdlog = per_size(bench["benchmarks"], r"Peer_W1_spdlog/bytes:(\d+)")
    sizes = sorted(set(quillet) & set(spdlog))
    if not sizes:
        sys.exit("no W1 sizes with both Quillet and spdlog in " + bench_path)
    rows = [(size, quillet[size], spdlog[size]) for size in sizes]
    gnuplot(block("d", rows) + """
set terminal svg size 720,440 dynamic noenhanced font "sans,12" background "white"
set output "%s"
set title "W1: ns per message against text size (%s)"
set logscale xy 2
set xrange [12:90000]
set xtics ("16 B" 16, "64 B" 64, "256 B" 256, "1 KiB" 1024, "4 KiB" 4096, "16 KiB" 16384, "64 KiB" 65536)
set xlabel "text size"
set ylabel "ns per message (median)"
set key top left
set grid
plot $d using 1:2 with linespoints lw 2 pt 7 title "Quillet", \\
     $d using 1:3 with linespoints lw 2 pt 5 title "spdlog basic_file_sink_st"
""" % (os.path.join(out_dir, "message-size.svg"), when))

    names = ["W1 Quillet", "W1 Quillet 4 KiB", "W1 Quillet background", "W1 spdlog",
             "W1 spdlog async", "W2 Quillet", "W2 Quillet 4 KiB", "W2 Quillet background",
             "W2 spdlog %P", "W2 spdlog fixed pid", "W2 spdlog async %P"]
    by_name = {w["name"]: w for w in latency["workloads"]}
    # A run from before background writing has fewer rows.
    names = [n for n in names if n in by_name]
    keys = ["p50", "p99", "p99.9", "p99.99"]
    rows = [(i, key) + tuple(max(1, by_name[n][key]) for n in names) for i, key in enumerate(keys)]
    series = ", \\\n     ".join(
        '$d using 1:%d:xtic(2) with linespoints lw 2 %s title "%s"'
        % (i + 3, "dt 1" if "Quillet" in n else "dt 2", n)
        for i, n in enumerate(names))
    gnuplot(block("d", rows) + """
set terminal svg size 720,440 dynamic noenhanced font "sans,12" background "white"
set output "%s"
set title "Latency of one call, %d calls per workload"
set logscale y 10
set xrange [-0.3:3.3]
set xlabel "percentile"
set ylabel "ns per call"
set key top left
set grid
plot %s
""" % (os.path.join(out_dir, "latency.svg"), latency["calls"], series))


if __name__ == "__main__":
    main()
