#!/usr/bin/env python3
"""Whole runs of plot_demo, of the floor (the same pipes, pauses and closes
with nothing sent) and of bench/plot_demo.py against a stand-in plotter, side
by side: wall time over the pauses, the program's own CPU time and peak
memory, each also as a ratio of plot_demo's to the floor's, and the frame
period as the plotter sees it. Linux only: it reads the figures from /proc.

usage: whole_run.py PLOT_DEMO FLOOR STAND_IN [--runs N] [--frame-bench JSON]"""
import argparse
import json
import math
import os
import pathlib
import platform
import shutil
import statistics
import sys
import tempfile
import threading
import time
import timeit

HERE = pathlib.Path(__file__).resolve().parent
FLOOR_S = 20 * 0.020 + 3.0  # the frame delays and the final pause
FRAME_PERIOD_MS = 20.0
FLOOR = "floor (bench/floor.cpp)"
PYTHON = "Python (bench/plot_demo.py)"
HEADER = b"plot '-' with line"


def peak_memory_sampler(pid, peak):
    """Reads VmHWM, a high-water mark, until the process is gone or a zombie
    (which has none). Seldom, to leave the cores to the run."""
    while True:
        try:
            status = pathlib.Path(f"/proc/{pid}/status").read_text()
        except OSError:
            return
        for line in status.splitlines():
            if line.startswith("VmHWM:"):
                peak[0] = max(peak[0], int(line.split()[1]))
                break
        else:
            return
        time.sleep(0.05)


def frame_periods(records):
    """Gaps in ms between frame headers reaching the animation plotter; none
    when nothing was sent."""
    logs = sorted(records.glob("*.log"))
    animation = max(logs, key=lambda log: log.with_suffix(".in").stat().st_size)
    data = animation.with_suffix(".in").read_bytes()
    chunks = []
    for line in animation.read_text().splitlines():
        fields = line.split()
        if fields[0] == "data":
            chunks.append((int(fields[2]), int(fields[3]), int(fields[1])))
    arrivals = []
    at = data.find(HEADER)
    if at < 0:
        return []
    while at >= 0:
        arrivals.append(next(ns for offset, length, ns in chunks if offset <= at < offset + length))
        at = data.find(HEADER, at + 1)
    # Frames that waited for the plotter to start came in one read together.
    live = [a for a in arrivals if a != chunks[0][2]]
    return [(b - a) / 1e6 for a, b in zip(live, live[1:])]


def one_run(command, plotter_dir):
    with tempfile.TemporaryDirectory() as records:
        env = dict(os.environ, PATH=f"{plotter_dir}:{os.environ['PATH']}", STAND_IN_RECORD_DIR=records)
        devnull = os.open(os.devnull, os.O_WRONLY)
        started = time.perf_counter()
        pid = os.posix_spawn(command[0], command, env, file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
        peak = [0]
        sampler = threading.Thread(target=peak_memory_sampler, args=(pid, peak))
        sampler.start()
        # Wait for the exit without reaping, so that the zombie still shows
        # the CPU time of the program alone, without its plotters.
        os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
        wall = time.perf_counter() - started
        cpu_ns = int(pathlib.Path(f"/proc/{pid}/schedstat").read_text().split()[0])
        status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
        sampler.join()
        os.close(devnull)
        if status != 0:
            sys.exit(f"{command[0]} exited with {status}")
        return {
            "over_floor_ms": (wall - FLOOR_S) * 1e3,
            "cpu_ms": cpu_ns / 1e6,
            "peak_mib": peak[0] / 1024,
            "periods": frame_periods(pathlib.Path(records)),
        }


def summary(runs):
    periods = [p for run in runs for p in run["periods"]]
    return {
        "over_floor_ms": statistics.median(r["over_floor_ms"] for r in runs),
        "cpu_ms": statistics.median(r["cpu_ms"] for r in runs),
        "peak_mib": max(r["peak_mib"] for r in runs),
        "period_median_ms": statistics.median(periods) if periods else math.nan,
        "period_max_ms": max(periods) if periods else math.nan,
    }


def python_frame_us():
    sys.path.insert(0, str(HERE))
    import plot_demo  # noqa: E402  the script under comparison

    count, seconds = timeit.Timer(lambda: plot_demo.frame_block(7)).autorange()
    return seconds / count * 1e6


def cpp_frame_us(path):
    if not path:
        return math.nan
    report = json.loads(pathlib.Path(path).read_text())
    bench = next(b for b in report["benchmarks"] if b["name"].startswith("frame_block"))
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[bench["time_unit"]]
    return bench["real_time"] * scale


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("plot_demo")
    parser.add_argument("floor")
    parser.add_argument("stand_in")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--frame-bench", help="Google Benchmark JSON of frame_format_bench")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as plotter_dir:
        shutil.copy(args.stand_in, os.path.join(plotter_dir, "gnuplot.exe"))
        programs = {
            "plot_demo": [os.path.abspath(args.plot_demo)],
            FLOOR: [os.path.abspath(args.floor)],
            PYTHON: [sys.executable, str(HERE / "plot_demo.py")],
        }
        results = {}
        for name, command in programs.items():
            one_run(command, plotter_dir)  # warm the caches
            results[name] = summary([one_run(command, plotter_dir) for _ in range(args.runs)])

    frame_us = {"plot_demo": cpp_frame_us(args.frame_bench), FLOOR: math.nan, PYTHON: python_frame_us()}
    # The last field: whether the row gets plot_demo's ratio to the floor.
    rows = [
        ("wall time over the 3.4 s of pauses, median", "over_floor_ms", "{:.1f} ms", True),
        ("CPU time of the program alone, median", "cpu_ms", "{:.1f} ms", True),
        ("peak memory (VmHWM), largest", "peak_mib", "{:.1f} MiB", True),
        ("frame period at the plotter, median", "period_median_ms", "{:.2f} ms", False),
        ("frame period at the plotter, largest", "period_max_ms", "{:.2f} ms", False),
    ]
    names = ["plot_demo", FLOOR, "plot_demo ÷ floor", PYTHON]
    print(f"{args.runs} runs of each on {platform.machine()} {cpu_model()}, {os.cpu_count()} cores, "
          f"Linux {platform.release()}, Python {platform.python_version()}\n")
    print("| figure | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for label, key, fmt, ratio in rows:
        cells = [cell(fmt, results[n][key]) for n in ("plot_demo", FLOOR)]
        cells.append(f"{results['plot_demo'][key] / results[FLOOR][key]:.2f}" if ratio else "–")
        cells.append(cell(fmt, results[PYTHON][key]))
        print(f"| {label} | " + " | ".join(cells) + " |")
    frame_cells = [frame_cell(frame_us[n]) for n in ("plot_demo", FLOOR)] + ["–", frame_cell(frame_us[PYTHON])]
    print("| formatting one frame block | " + " | ".join(frame_cells) + " |")


def cell(fmt, value):
    return "–" if math.isnan(value) else fmt.format(value)


def frame_cell(us):
    if math.isnan(us):
        return "–"
    return f"{us:.1f} µs ({us / (FRAME_PERIOD_MS * 10):.2f}% of 20 ms)"


def cpu_model():
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor()


if __name__ == "__main__":
    main()
