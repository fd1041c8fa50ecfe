// The least any program can spend on a run: the same two plotter pipes, the
// same pauses and the same closes, with nothing sent. bench/run sets
// plot_demo's whole-run figures against it.
#include "demo_run.hpp"
#include "platform.hpp"

#include <cstdio>

int main()
{
    const int frame_delay_ms = 20;

    std::FILE *animation = popen(plotter_command, channel_mode);
    if (animation == nullptr)
        return -1;
    std::FILE *static_plot = popen(plotter_command, channel_mode);
    if (static_plot == nullptr)
        return -1;
    ignore_broken_pipe();

    for (int i = 0; i < frame_count; i++)
        sleep_ms(frame_delay_ms);
    sleep_ms(final_pause_ms);

    const int static_status = pclose(static_plot);
    const int animation_status = pclose(animation);
    return static_status == 0 && animation_status == 0 ? 0 : 1;
}
