// plot_demo as a process, against the stand-in plotter on PATH as gnuplot.exe.
#include "plot_stream.hpp"
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double at_once_s = 2.0; // far below a full run
constexpr long long ms = 1000000; // in ns

// Every byte the animation plotter must receive, as the writers format it
// and the platform's text pipe delivers it.
std::string expected_animation_stream()
{
    std::FILE *stream = std::tmpfile();
    write_animation_setup(stream);
    for (int i = 0; i < 20; i++)
        write_frame_block(stream, i);
    std::string text;
    std::rewind(stream);
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += c == '\n' ? target().line_end() : std::string(1, static_cast<char>(c));
    std::fclose(stream);
    return text;
}

std::string static_stream() { return "plot sin(x)" + target().line_end(); }

struct observed_run {
    run_result result;
    std::vector<plotter_record> records;
    const plotter_record *animation = nullptr;
    const plotter_record *static_plot = nullptr;
};

// Runs the program with the stand-in and tells the two plotters apart by what
// the static one must receive.
void run_with_stand_in(observed_run &run, const run_options &options)
{
    sandbox box;
    box.install_stand_in();
    run.result = run_program(box, options);
    run.records = read_records(box, 2);
    for (const auto &r : run.records)
        (r.input == static_stream() ? run.static_plot : run.animation) = &r;
}

// One complete run shared by the checks below. The stand-ins linger after
// their input ends, so that waiting for them shows in the run's timing.
constexpr long long linger_ms = 300;
const observed_run &full_run()
{
    static observed_run run;
    static bool done = false;
    if (!done) {
        run_with_stand_in(run, {{}, {{"STAND_IN_LINGER_MS", std::to_string(linger_ms)}}});
        done = true;
    }
    return run;
}

// Offset of the header of each frame in the animation stream.
std::vector<long long> frame_offsets(const std::string &stream)
{
    std::vector<long long> offsets;
    const std::string header = "plot '-' with line";
    for (auto at = stream.find(header); at != std::string::npos; at = stream.find(header, at + 1))
        offsets.push_back(static_cast<long long>(at));
    return offsets;
}

} // namespace

TEST(demo_run, complete_run_exits_zero_after_its_pauses)
{
    const auto &run = full_run();
    EXPECT_EQ(run.result.signal, 0);
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_GE(run.result.seconds, pauses_s);
    EXPECT_LT(run.result.seconds, 60.0);
}

TEST(demo_run, plotters_receive_exactly_the_two_streams)
{
    const auto &run = full_run();
    ASSERT_EQ(run.records.size(), 2u) << "two plotters are started";
    ASSERT_NE(run.static_plot, nullptr) << "one plotter gets the static plot alone";
    ASSERT_NE(run.animation, nullptr);
    const std::string expected = expected_animation_stream();
    EXPECT_EQ(run.animation->input.size(), expected.size());
    EXPECT_TRUE(run.animation->input == expected) << "the animation stream differs";
    size_t lines = 0;
    for (char c : run.animation->input)
        lines += c == '\n';
    EXPECT_EQ(lines, 4u + 20u * 258u);
}

TEST(demo_run, static_plot_is_flushed_before_the_animation_plays)
{
    const auto &run = full_run();
    ASSERT_TRUE(run.static_plot && run.animation);
    const auto frames = frame_offsets(run.animation->input);
    ASSERT_EQ(frames.size(), 20u);
    // Left in its buffer, the line would only arrive with the close.
    EXPECT_LT(run.static_plot->arrival(0), run.animation->arrival(frames[19]));
}

TEST(demo_run, frames_are_paced_by_the_frame_delay_and_the_final_pause)
{
    const auto &run = full_run();
    ASSERT_TRUE(run.static_plot && run.animation);
    const auto frames = frame_offsets(run.animation->input);
    ASSERT_EQ(frames.size(), 20u);
    // Bytes arrive no sooner than they are sent, however late the stand-in
    // reads them: frame i can't arrive before i frame delays have passed.
    for (size_t i = 0; i < frames.size(); i++)
        EXPECT_GE(run.animation->arrival(frames[i]) - run.result.start_ns,
                  static_cast<long long>(i) * 20 * ms)
            << "frame " << i;
    EXPECT_GE(run.static_plot->when("eof") - run.result.start_ns, 3400 * ms)
        << "the channels are closed after every pause";
    // The final pause follows the last frame (100 ms allow for a late read).
    EXPECT_GE(run.static_plot->when("eof") - run.animation->arrival(frames[19]), 2900 * ms);
}

TEST(demo_run, static_channel_closes_first_and_the_run_waits_for_both)
{
    const auto &run = full_run();
    ASSERT_TRUE(run.static_plot && run.animation);
    // The animation's input ends only after the static plotter has exited...
    EXPECT_LE(run.static_plot->when("exit"), run.animation->when("eof"));
    // ...and the program ends only after the animation plotter has exited.
    EXPECT_LE(run.animation->when("exit"), run.result.end_ns);
    EXPECT_GE(run.result.end_ns - run.static_plot->when("eof"), 2 * linger_ms * ms);
}

TEST(demo_run, arguments_change_nothing)
{
    observed_run run;
    run_with_stand_in(run, {{"--help", "-x", "plot.png"}, {}});
    EXPECT_EQ(run.result.exit_status, 0);
    ASSERT_EQ(run.records.size(), 2u);
    ASSERT_TRUE(run.static_plot && run.animation);
    EXPECT_TRUE(run.animation->input == full_run().animation->input);
}

// Whatever happens to the plotters, the run goes through every frame, the
// final pause and both closes, and then reports how the plotters ended.
struct plotter_case {
    const char *name;
    run_options options;
    int exit_status;
};

void PrintTo(const plotter_case &c, std::ostream *out) { *out << c.name; }

class demo_run_plotter : public testing::TestWithParam<plotter_case> {};

TEST_P(demo_run_plotter, run_completes_and_reports_how_the_plotters_ended)
{
    sandbox box;
    box.install_stand_in();
    const auto result = run_program(box, GetParam().options);
    EXPECT_EQ(result.signal, 0) << "a write to an ended plotter must not end the program";
    EXPECT_EQ(result.exit_status, GetParam().exit_status);
    EXPECT_GE(result.seconds, pauses_s) << read_file(box.root + "/stderr");
}

INSTANTIATE_TEST_SUITE_P(
    cases, demo_run_plotter,
    testing::Values(plotter_case{"missing", {{}, {}, false}, 1},
                    plotter_case{"failing", {{}, {{"STAND_IN_EXIT_STATUS", "1"}}}, 1},
                    plotter_case{"quitting_early", {{}, {{"STAND_IN_QUIT_AFTER", "1"}}}, 0},
                    plotter_case{
                        "quitting_early_failing",
                        {{}, {{"STAND_IN_QUIT_AFTER", "1"}, {"STAND_IN_EXIT_STATUS", "3"}}},
                        1}),
    [](const auto &test) { return std::string(test.param.name); });

// When the pipes can't be made, the run gives up at once with -1 (255).
// The program starts with descriptors 0-2 only; each channel takes two while
// it is made and keeps one, so 4 leaves room for none and 5 for the first.
struct open_case {
    const char *name;
    long open_file_limit;
    size_t plotters_started;
};

void PrintTo(const open_case &c, std::ostream *out) { *out << c.name; }

class demo_run_open : public testing::TestWithParam<open_case> {};

TEST_P(demo_run_open, failed_open_returns_minus_one_at_once_having_written_nothing)
{
    if (target().windows)
        GTEST_SKIP() << "open-file limits are POSIX";
    sandbox box;
    box.install_stand_in();
    run_options options;
    options.open_file_limit = GetParam().open_file_limit;
    const auto result = run_program(box, options);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_LT(result.seconds, at_once_s);
    const auto records = read_records(box, GetParam().plotters_started, 5);
    ASSERT_EQ(records.size(), GetParam().plotters_started);
    for (const auto &r : records)
        EXPECT_EQ(r.input, "") << "nothing is written when a channel can't be opened";
}

INSTANTIATE_TEST_SUITE_P(cases, demo_run_open,
                         testing::Values(open_case{"no_channel", 4, 0},
                                         open_case{"only_first_channel", 5, 1}),
                         [](const auto &test) { return std::string(test.param.name); });
