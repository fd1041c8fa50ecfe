#include "demo_run.hpp"

#include "platform.hpp"
#include "plot_stream.hpp"

#include <cstdio>

int run_demo()
{
    const int frame_delay_ms = 20;

    std::FILE *animation = popen(plotter_command, channel_mode);
    if (animation == nullptr)
        return -1;
    // On failure the animation channel is left to the end of the process:
    // nothing was written on it, so its plotter just sees its input end.
    std::FILE *static_plot = popen(plotter_command, channel_mode);
    if (static_plot == nullptr)
        return -1;
    // Only now, so that the plotters start with the default signal handling.
    ignore_broken_pipe();

    write_static_plot(static_plot);
    std::fflush(static_plot);

    // Leaves with the first frame's flush.
    write_animation_setup(animation);
    for (int i = 0; i < frame_count; i++) {
        write_frame_block(animation, i);
        std::fflush(animation);
        sleep_ms(frame_delay_ms);
    }
    sleep_ms(final_pause_ms);

    // Both closes happen whatever the first one says, so both plotters end.
    const int static_status = pclose(static_plot);
    const int animation_status = pclose(animation);
    return static_status == 0 && animation_status == 0 ? 0 : 1;
}
