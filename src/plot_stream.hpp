// The text sent to the plotting processes. Each writer formats onto the
// channel it is given; none flushes it or looks at the result of a write.
#pragma once

#include <cstdio>

constexpr int samples_per_frame = 256;
constexpr double sample_step = 0.02; // radians of the curve parameter t
constexpr double gain_step = 0.1;    // per-frame growth of the sine term in y

void write_static_plot(std::FILE *channel);
void write_animation_setup(std::FILE *channel);

// Frame i (0..19): a plot header, one "x y" line per sample, the "e" line.
void write_frame_block(std::FILE *channel, int frame_index);
