// The cost of formatting one frame block, onto a stream that discards it.
#include "plot_stream.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>

#if defined(_WIN32)
static const char *const null_device = "NUL";
#else
static const char *const null_device = "/dev/null";
#endif

static void frame_block(benchmark::State &state)
{
    std::FILE *sink = std::fopen(null_device, "w");
    if (sink == nullptr) {
        state.SkipWithError("cannot open the null device");
        return;
    }
    int frame = 0;
    while (state.KeepRunning()) {
        write_frame_block(sink, frame);
        frame = (frame + 1) % 20;
    }
    std::fclose(sink);
}
BENCHMARK(frame_block)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
