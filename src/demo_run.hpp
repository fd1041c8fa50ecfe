#pragma once

constexpr const char *plotter_command = "gnuplot.exe"; // run by the system's shell
constexpr const char *channel_mode = "w";              // write-only text stream
constexpr int frame_count = 20;
constexpr int final_pause_ms = 3000;

// Runs the whole demo: a static plot on one plotter, the animation on the
// other, the final pause, then both closes. Returns 0 when both plotters
// ended with status 0, 1 when either did not, -1 when a channel can't be opened.
int run_demo();
