#!/usr/bin/env python3
"""The demo run written plainly in Python with subprocess, to compare with
plot_demo: the same plotters, the same text, the same pauses."""
import math
import subprocess
import sys
import time


def open_plotter():
    return subprocess.Popen("gnuplot.exe", shell=True, stdin=subprocess.PIPE, text=True)


def frame_block(frame):
    lines = ["plot '-' with line\n"]
    for j in range(256):
        t = j * 0.02
        lines.append("%f %f\n" % (math.sin(t), math.cos(t) + (frame * 0.1) * math.sin(t)))
    lines.append("e\n")
    return "".join(lines)


def main():
    animation = open_plotter()
    static = open_plotter()
    static.stdin.write("plot sin(x)\n")
    static.stdin.flush()
    animation.stdin.write(
        "set xrange[-1:1]\n"
        "set yrange[-2.5:2.5]\n"
        "set nokey\n"
        "set title 'sorvelin demo' font 'Times-Roman,16'\n"
    )
    for frame in range(20):
        animation.stdin.write(frame_block(frame))
        animation.stdin.flush()
        time.sleep(0.020)
    time.sleep(3.0)
    statuses = []
    for plotter in (static, animation):
        plotter.stdin.close()
        statuses.append(plotter.wait())
    return 0 if statuses == [0, 0] else 1


if __name__ == "__main__":
    sys.exit(main())
