/*
 * Checks the writers by running each on a temporary file and reading back the lines it wrote. The
 * fixed commands are compared exactly, and each frame by its shape, first and last samples,
 * fixed-point format and curve geometry. lines_written is the shared path, and frame_lines narrows
 * it to one frame.
 */
#include "plot_stream.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a writer puts on a stream, split into lines without their "\n".
std::vector<std::string> lines_written(const std::function<void(std::FILE *)> &writer)
{
    // tmpfile opens in binary mode, so the writers' "\n" come back untranslated.
    std::FILE *stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    writer(stream);
    std::string text;
    // The writers don't flush; rewind both returns to the start and makes the switch from writing
    // to reading allowed.
    std::rewind(stream);
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(stream);
    // Checked before splitting, since getline would accept an unended last line just the same.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "last line is not ended";
    std::vector<std::string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> frame_lines(int frame)
{
    return lines_written([frame](std::FILE *s) { write_frame_block(s, frame); });
}

} // namespace

TEST(plot_stream, static_plot_is_one_sine_command)
{
    EXPECT_EQ(lines_written(write_static_plot), std::vector<std::string>{"plot sin(x)"});
}

TEST(plot_stream, animation_setup_fixes_axes_legend_and_title_in_order)
{
    const std::vector<std::string> expected = {
        "set xrange[-1:1]",
        "set yrange[-2.5:2.5]",
        "set nokey",
        "set title 'sorvelin demo' font 'Times-Roman,16'",
    };
    EXPECT_EQ(lines_written(write_animation_setup), expected);
}

// Every frame is a header, 256 fixed-point "x y" lines starting at the top of
// the circle, and the terminator; the last sample sits at t = 5.1 rad.
struct frame_case {
    int frame;
    const char *last_sample;
};

void PrintTo(const frame_case &c, std::ostream *out) { *out << "frame " << c.frame; }

class plot_stream_frame : public testing::TestWithParam<frame_case> {};

TEST_P(plot_stream_frame, block_has_header_samples_and_terminator)
{
    const auto lines = frame_lines(GetParam().frame);
    // 258 lines are the header, 256 samples and "e".
    ASSERT_EQ(lines.size(), 258u);
    EXPECT_EQ(lines.front(), "plot '-' with line");
    EXPECT_EQ(lines.back(), "e");
    // At t = 0 the sine term is zero, so this sample is the same in every frame.
    EXPECT_EQ(lines[1], "0.000000 1.000000");
    // x = sin(5.1) is the same in every frame, while y falls by about 0.0926 per frame: 0.377978
    // at frame 0, then 0.285396 at frame 1.
    EXPECT_EQ(lines[256], GetParam().last_sample);
    // Exactly six decimals, as %f prints them.
    const std::regex sample(R"(-?\d+\.\d{6} -?\d+\.\d{6})");
    for (size_t k = 1; k <= 256; k++)
        EXPECT_TRUE(std::regex_match(lines[k], sample)) << "line " << k << ": " << lines[k];
}

INSTANTIATE_TEST_SUITE_P(frames, plot_stream_frame,
                         testing::Values(frame_case{0, "-0.925815 0.377978"},
                                         frame_case{1, "-0.925815 0.285396"},
                                         frame_case{19, "-0.925815 -1.381070"}),
                         [](const auto &test) {
                             return "frame_" + std::to_string(test.param.frame);
                         });

TEST(plot_stream, first_frame_lies_on_the_unit_circle)
{
    const auto lines = frame_lines(0);
    ASSERT_EQ(lines.size(), 258u);
    for (size_t k = 1; k <= 256; k++) {
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(lines[k].c_str(), "%lf %lf", &x, &y), 2) << lines[k];
        // Six printed decimals put each coordinate within 5e-7 of its value.
        EXPECT_NEAR(x * x + y * y, 1.0, 4e-6) << "line " << k << ": " << lines[k];
    }
}

TEST(plot_stream, later_frames_shear_y_and_keep_x)
{
    const auto first = frame_lines(0);
    for (int frame = 1; frame < 20; frame++) {
        const auto lines = frame_lines(frame);
        ASSERT_EQ(lines.size(), first.size());
        for (size_t k = 1; k <= 256; k++) {
            const auto space = lines[k].find(' ');
            // x is compared as text, so it must be byte for byte the same as in frame 0.
            ASSERT_EQ(lines[k].substr(0, space), first[k].substr(0, first[k].find(' ')))
                << "frame " << frame << " line " << k;
            double x = 0, y = 0, y0 = 0;
            std::sscanf(lines[k].c_str(), "%lf %lf", &x, &y);
            // %*f skips x and reads only frame 0's y.
            std::sscanf(first[k].c_str(), "%*f %lf", &y0);
            // Rounding to six decimals leaves y and y0 within 5e-7 each, and x scaled by up to 1.9
            // within 9.5e-7, so at most 1.95e-6 in all.
            EXPECT_NEAR(y - y0, frame * 0.1 * x, 2e-6) << "frame " << frame << " line " << k;
            // The animation setup fixes the y range at -2.5 to 2.5, so no frame may leave it.
            EXPECT_LT(std::fabs(y), 2.5) << "frame " << frame << " leaves the y range";
        }
    }
}
