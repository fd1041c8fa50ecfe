/*
 * Formats the plotter commands as text: one sine plot, the animation's fixed axes and title, and
 * each frame as an inline data block ended by its "e" line.
 */
#include "plot_stream.hpp"

#include <cmath>

void write_static_plot(std::FILE *channel) { std::fprintf(channel, "plot sin(x)\n"); }

void write_animation_setup(std::FILE *channel)
{
    std::fprintf(channel, "set xrange[-1:1]\n");
    std::fprintf(channel, "set yrange[-2.5:2.5]\n");
    std::fprintf(channel, "set nokey\n");
    std::fprintf(channel, "set title 'sorvelin demo' font 'Times-Roman,16'\n");
}

void write_frame_block(std::FILE *channel, int frame_index)
{
    // Gain 0 at frame 0 puts every point on the unit circle; frame 19 adds 1.9 sin(t) to y.
    const double gain = frame_index * gain_step;
    std::fprintf(channel, "plot '-' with line\n");
    for (int j = 0; j < samples_per_frame; j++) {
        const double t = j * sample_step;
        const double x = std::sin(t);
        const double y = std::cos(t) + gain * std::sin(t);
        std::fprintf(channel, "%f %f\n", x, y);
    }
    std::fprintf(channel, "e\n");
}
