// plot_demo against the real gnuplot, through the launcher, drawing as text.
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

size_t count_of(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

std::vector<std::string> split_pages(const std::string &text)
{
    std::vector<std::string> pages;
    for (auto at = text.find('\f'); at != std::string::npos;) {
        const auto next = text.find('\f', at + 1);
        pages.push_back(text.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    return pages;
}

} // namespace

TEST(gnuplot, headless_run_draws_every_frame_and_the_sine_as_text)
{
    if (target().windows)
        GTEST_SKIP() << "needs the launcher for Debian's gnuplot";
    sandbox box;
    box.install_file(GNUPLOT_LAUNCHER, "gnuplot.exe");
    // No display and no terminal chosen: the launcher picks the text terminal.
    const auto result =
        run_program(box, {{}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"GNUTERM", ""}}});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << read_file(box.root + "/stderr");
    EXPECT_GE(result.seconds, 20 * 0.020 + 3.0);
    // The text terminal starts every plot with a form feed.
    const auto pages = split_pages(result.out);
    ASSERT_EQ(pages.size(), 21u) << result.out;
    size_t titled = 0, default_axes = 0;
    for (const auto &page : pages) {
        titled += count_of(page, "sorvelin demo");
        // The sine keeps gnuplot's default x range, -10 to 10.
        default_axes +=
            page.find("-10") != std::string::npos && page.find(" 10 ") != std::string::npos;
    }
    EXPECT_EQ(titled, 20u) << "every frame carries the title";
    EXPECT_EQ(default_axes, 1u) << "one plot is the sine with default settings";
    EXPECT_EQ(read_file(box.root + "/stderr"), "") << "gnuplot accepts every command";
}
