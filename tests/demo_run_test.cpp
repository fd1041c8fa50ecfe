// plot_demo as a process, against the stand-in plotter on PATH as gnuplot.exe.
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double at_once_s = 2.0; // far below a full run
constexpr long long ms = 1000000; // in ns
// How late a stand-in may see what was sent, on a loaded machine. A second
// too much of either pause stands out well above it.
constexpr long long read_slack_ms = 500;
// The same around the final pause, measured from a frame that may have been
// read late: 2000 ms or 3500 ms still stand out.
constexpr long long pause_slack_ms = 400;
// Around the typical gap between frames. Seen: a median of 20.2 ms natively,
// 21 to 22 ms under Wine, 24 ms with both cores busy; 40 ms or 10 ms stand out.
constexpr long long gap_slack_ms = 8;

// Every byte the animation plotter must receive, built here from the curve's
// definition, and with the line ends the platform's text pipe delivers.
std::string expected_animation_stream()
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(6);
    text << "set xrange[-1:1]\n"
         << "set yrange[-2.5:2.5]\n"
         << "set nokey\n"
         << "set title 'sorvelin demo' font 'Times-Roman,16'\n";
    for (int i = 0; i < 20; i++) {
        text << "plot '-' with line\n";
        for (int j = 0; j < 256; j++) {
            const double t = j * 0.02;
            text << std::sin(t) << ' ' << std::cos(t) + (i * 0.1) * std::sin(t) << '\n';
        }
        text << "e\n";
    }
    std::string with_line_ends;
    for (char c : text.str())
        with_line_ends += c == '\n' ? target().line_end() : std::string(1, c);
    return with_line_ends;
}

std::string static_stream() { return "plot sin(x)" + target().line_end(); }

struct observed_run {
    run_result result;
    std::vector<plotter_record> records;
    std::string description; // describe_run's, for failure messages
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
    run.description = describe_run(box, run.result, run.records);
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
    EXPECT_EQ(run.result.signal, 0) << run.description;
    EXPECT_EQ(run.result.exit_status, 0) << run.description;
    EXPECT_GE(run.result.seconds, pauses_s) << run.description;
    EXPECT_LT(run.result.seconds, 60.0);
}

TEST(demo_run, plotters_receive_exactly_the_two_streams)
{
    const auto &run = full_run();
    ASSERT_EQ(run.records.size(), 2u) << "two plotters are started\n" << run.description;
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
    // Nor much later. The delays are the gaps between the end of one frame
    // and the header of the next one; the time spent writing a frame is
    // the platform's, and it is large under Wine, where each line is a
    // write of its own (about 30 ms a frame). Their sum bounds a run of late
    // wake-ups; their median, which a few of those can't move, the pace.
    std::vector<long long> gaps;
    for (size_t i = 1; i < frames.size(); i++)
        gaps.push_back(run.animation->arrival(frames[i]) - run.animation->arrival(frames[i] - 1));
    const long long gaps_sum = std::accumulate(gaps.begin(), gaps.end(), 0LL);
    EXPECT_LE(gaps_sum, (19LL * 20 + read_slack_ms) * ms);
    std::nth_element(gaps.begin(), gaps.begin() + 9, gaps.end());
    EXPECT_GE(gaps[9], (20 - gap_slack_ms) * ms) << "median gap between frames";
    EXPECT_LE(gaps[9], (20 + gap_slack_ms) * ms) << "median gap between frames";

    // The final pause follows the last frame's delay.
    const long long last_frame_end =
        run.animation->arrival(static_cast<long long>(run.animation->input.size()) - 1);
    const long long static_eof = run.static_plot->when("eof");
    EXPECT_GE(static_eof - last_frame_end, (20 + 3000 - pause_slack_ms) * ms);
    EXPECT_LE(static_eof - last_frame_end, (20 + 3000 + pause_slack_ms) * ms);
    EXPECT_GE(static_eof - run.result.start_ns, 3400 * ms)
        << "the channels are closed after every pause";
    // The whole run, from the static plot to its close, is its pauses and
    // the time spent writing frames. Under Wine that writing grows with the
    // machine's load (seen: 0.7 s idle, 1.3 to 1.6 s with both cores busy),
    // so it is bounded only natively, where it is quick; the rest is bounded
    // everywhere. From the first frame to the end of the last, all that is
    // not a gap between frames is writing.
    const long long writing = last_frame_end - run.animation->arrival(frames[0]) - gaps_sum;
    EXPECT_LE(static_eof - run.static_plot->arrival(0) - writing, (3400 + read_slack_ms) * ms)
        << "the run besides writing frames";
    if (!target().windows) {
        EXPECT_LE(writing, read_slack_ms * ms) << "writing the frames";
    }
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
    EXPECT_EQ(run.result.exit_status, 0) << run.description;
    ASSERT_EQ(run.records.size(), 2u) << run.description;
    ASSERT_TRUE(run.static_plot && run.animation);
    EXPECT_TRUE(run.animation->input == full_run().animation->input);
}

TEST(demo_run, plotters_start_with_the_default_broken_pipe_handling)
{
    if (target().windows)
        GTEST_SKIP() << "SIGPIPE is POSIX";
    const auto &run = full_run();
    ASSERT_EQ(run.records.size(), 2u);
    for (const auto &r : run.records)
        EXPECT_EQ(r.when("sigpipe_ignored"), -1) << "a plotter inherited SIGPIPE ignored";
}

// Whatever happens to the plotters, the run goes through every frame, the
// final pause and both closes, and then reports how the plotters ended:
// 1 when either of them failed.
struct plotter_case {
    const char *name;
    run_options options;
    int exit_status;
    size_t plotters_started; // as the stand-ins recorded it
    size_t failing_plotters;
};

void PrintTo(const plotter_case &c, std::ostream *out) { *out << c.name; }

class demo_run_plotter : public testing::TestWithParam<plotter_case> {};

TEST_P(demo_run_plotter, run_completes_and_reports_how_the_plotters_ended)
{
    sandbox box;
    box.install_stand_in();
    const auto result = run_program_and_wait_for_plotters(box, GetParam().options);
    const auto records = read_records(box, 0, 0);
    const std::string how = describe_run(box, result, records);
    EXPECT_EQ(result.signal, 0) << "a write to an ended plotter must not end the program\n" << how;
    EXPECT_EQ(result.exit_status, GetParam().exit_status) << how;
    EXPECT_GE(result.seconds, pauses_s) << how;
    EXPECT_EQ(records.size(), GetParam().plotters_started) << how;
    size_t failing = 0;
    for (const auto &r : records) {
        EXPECT_TRUE(r.ended) << how;
        for (const auto &e : r.events)
            failing += e.kind == "exit" && e.status != 0;
    }
    EXPECT_EQ(failing, GetParam().failing_plotters) << how;
}

run_options failing_when_sent(const char *text)
{
    return {{}, {{"STAND_IN_EXIT_STATUS", "1"}, {"STAND_IN_STATUS_IF_SENT", text}}};
}

INSTANTIATE_TEST_SUITE_P(
    cases, demo_run_plotter,
    testing::Values(
        plotter_case{"missing", {{}, {}, false}, 1, 0, 0},
        plotter_case{"failing", {{}, {{"STAND_IN_EXIT_STATUS", "1"}}}, 1, 2, 2},
        plotter_case{"static_plotter_failing", failing_when_sent("plot sin(x)"), 1, 2, 1},
        plotter_case{"animation_plotter_failing", failing_when_sent("sorvelin"), 1, 2, 1},
        plotter_case{"quitting_early", {{}, {{"STAND_IN_QUIT_AFTER", "1"}}}, 0, 2, 0},
        plotter_case{"quitting_early_failing",
                     {{}, {{"STAND_IN_QUIT_AFTER", "1"}, {"STAND_IN_EXIT_STATUS", "3"}}},
                     1,
                     2,
                     2}),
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
    const auto result = run_program_and_wait_for_plotters(box, options);
    // Every plotter the program started has ended, so each has its record.
    const auto records = read_records(box, 0, 0);
    const std::string how = describe_run(box, result, records);
    EXPECT_EQ(result.exit_status, 255) << how;
    EXPECT_LT(result.seconds, at_once_s) << how;
    ASSERT_EQ(records.size(), GetParam().plotters_started) << how;
    for (const auto &r : records) {
        EXPECT_TRUE(r.ended) << how;
        EXPECT_EQ(r.input, "") << "nothing is written when a channel can't be opened";
    }
}

INSTANTIATE_TEST_SUITE_P(cases, demo_run_open,
                         testing::Values(open_case{"no_channel", 4, 0},
                                         open_case{"only_first_channel", 5, 1}),
                         [](const auto &test) { return std::string(test.param.name); });
