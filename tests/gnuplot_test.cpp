// plot_demo against the real gnuplot, through the launcher: drawing as text,
// and drawing in windows on a virtual X display.
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace {

// A sandbox whose gnuplot.exe is the launcher of the installed gnuplot.
class gnuplot : public testing::Test {
  protected:
    void SetUp() override
    {
        if (target().windows)
            GTEST_SKIP() << "the launcher is for Debian's gnuplot";
        box.install_file(GNUPLOT_LAUNCHER, "gnuplot.exe");
    }
    sandbox box;
};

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

// An Xvfb server of the test's own; it tells its display number once it is ready.
struct x_server {
    sandbox box;
    pid_t pid = -1;
    std::string display;

    bool start()
    {
        const std::string ready = box.root + "/display";
        // -noreset: by default the server resets whenever its last client
        // leaves, and drops the clients that are connecting at that moment.
        // Each xdotool call that ends would race the plotters' start, which
        // then fails with "Unable to initialize GTK+".
        pid = spawn({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1320x520x24", "-nolisten",
                     "tcp", "-noreset"},
                    environment_with({}), box.root, ready, box.root + "/xvfb.log");
        for (int tries = 0; tries < 200 && display.empty(); tries++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string number = read_file(ready);
            if (!number.empty() && number.back() == '\n')
                display = ":" + number.substr(0, number.size() - 1);
        }
        return !display.empty();
    }

    ~x_server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    std::string run(const std::string &command) const
    {
        std::string out;
        std::FILE *pipe =
            popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r");
        if (pipe == nullptr)
            return out;
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, got);
        pclose(pipe);
        return out;
    }

    std::vector<std::string> gnuplot_windows() const
    {
        std::istringstream ids(run("xdotool search --onlyvisible --name '^Gnuplot'"));
        std::vector<std::string> windows;
        for (std::string id; ids >> id;)
            windows.push_back(id);
        return windows;
    }
};

struct rect {
    int x = 0, y = 0, width = 0, height = 0;
};

rect geometry(const x_server &x, const std::string &window)
{
    rect r;
    std::istringstream lines(x.run("xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            r.x = value;
        else if (key == "Y")
            r.y = value;
        else if (key == "WIDTH")
            r.width = value;
        else if (key == "HEIGHT")
            r.height = value;
    }
    return r;
}

// A binary PPM of the screen.
struct image {
    int width = 0, height = 0;
    std::string pixels; // RGB
    bool curve_colour(int x, int y) const
    {
        const size_t at =
            (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        const int r = static_cast<unsigned char>(pixels[at]);
        const int g = static_cast<unsigned char>(pixels[at + 1]);
        const int b = static_cast<unsigned char>(pixels[at + 2]);
        // gnuplot draws its first line type dark violet, (148, 0, 211).
        return r > 90 && g < 110 && b > 150 && b - g > 100;
    }
};

image screenshot(const x_server &x)
{
    const std::string path = x.box.root + "/screen.ppm";
    x.run("import -window root -depth 8 ppm:" + path);
    image shot;
    std::istringstream in(read_file(path));
    std::string magic;
    int max = 0;
    in >> magic >> shot.width >> shot.height >> max;
    in.get();
    shot.pixels.assign(std::istreambuf_iterator<char>(in), {});
    const auto pixels = static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height);
    if (magic != "P6" || max != 255 || shot.width <= 0 || shot.height <= 0 ||
        shot.pixels.size() < pixels * 3)
        shot.width = shot.height = 0;
    return shot;
}

// Curve pixels inside a window, below its tool bar and above its status line.
int curve_pixels(const image &shot, const rect &r)
{
    int count = 0;
    for (int y = r.y + 50; y < r.y + r.height - 30 && y < shot.height; y++)
        for (int x = r.x; x < r.x + r.width && x < shot.width; x++)
            count += shot.curve_colour(x, y);
    return count;
}

} // namespace

TEST_F(gnuplot, headless_run_draws_every_frame_and_the_sine_as_text)
{
    // No display and no terminal chosen: the launcher picks the text terminal.
    const auto result =
        run_program(box, {{}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"GNUTERM", ""}}});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << read_file(box.root + "/stderr");
    EXPECT_GE(result.seconds, pauses_s);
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

TEST_F(gnuplot, display_it_cannot_open_is_reported_after_the_full_run)
{
    // gnuplot exits 1 when it can't open its window; the run still plays out.
    const auto result = run_program(box, {{}, {{"DISPLAY", ":65000"}, {"GNUTERM", ""}}});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_GE(result.seconds, pauses_s);
}

TEST_F(gnuplot, windows_show_both_plots_and_close_when_the_run_ends)
{
#if !defined(__linux__)
    GTEST_SKIP() << "needs Xvfb";
#endif
    x_server x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start: " << read_file(x.box.root + "/xvfb.log");
    const auto running = start_program(
        box, {{}, {{"DISPLAY", x.display}, {"WAYLAND_DISPLAY", ""}, {"GNUTERM", ""}}});

    std::vector<std::string> windows;
    const auto deadline = running.started + std::chrono::seconds(3);
    while (windows.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        windows = x.gnuplot_windows();
    }
    EXPECT_EQ(windows.size(), 2u) << "two gnuplot windows while the program runs";
    if (windows.size() == 2) {
        // Both open at the same place; set them side by side, as a window manager would.
        x.run("xdotool windowmove " + windows[0] + " 0 0");
        x.run("xdotool windowmove " + windows[1] + " 660 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const image shot = screenshot(x);
        EXPECT_EQ(waitpid(running.pid, nullptr, WNOHANG), 0) << "taken while the program runs";
        EXPECT_GT(shot.width, 0) << "no screenshot";
        if (shot.width > 0) {
            for (const auto &window : windows)
                EXPECT_GT(curve_pixels(shot, geometry(x, window)), 300) << "no curve in " << window;
        }
    }

    const auto result = finish_program(running);
    EXPECT_EQ(result.exit_status, 0) << read_file(box.root + "/stderr");
    EXPECT_GE(result.seconds, pauses_s);
    EXPECT_TRUE(x.gnuplot_windows().empty()) << "the windows close with their plotters";
}
