// launcher/gnuplot.exe alone, in front of a fake gnuplot that reports the
// terminal and the arguments it was given.
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <string>

#include <sys/wait.h>

namespace {

// One environment for the launcher, with the GNUTERM text the fake gnuplot must report.
struct launcher_case {
    const char *name;
    const char *display, *wayland_display, *gnuterm;
    // Printed by the fake uname, which comes before the system's on PATH.
    const char *system; // what uname -s says
    // "(unset)" only when the launcher removed GNUTERM, since ${GNUTERM-(unset)} prints an empty
    // value as empty.
    const char *gnuplot_gets;
};

void PrintTo(const launcher_case &c, std::ostream *out) { *out << c.name; }

class launcher : public testing::TestWithParam<launcher_case> {};

} // namespace

TEST_P(launcher, picks_the_terminal_and_passes_the_arguments_on)
{
    if (target().windows)
        GTEST_SKIP() << "the launcher is for Linux and macOS";
    const auto &c = GetParam();
    sandbox box;
    // The fake prints each argument in brackets, so an empty argument and one holding a space stay
    // visible and in order.
    write_script(box.bin + "/gnuplot", "echo \"GNUTERM=${GNUTERM-(unset)}\"\n"
                                       "for a in \"$@\"; do echo \"[$a]\"; done\n");
    write_script(box.bin + "/uname", std::string("echo ") + c.system + "\n");
    const auto env = environment_with({{"PATH", box.bin + ":/usr/bin:/bin"},
                                       {"DISPLAY", c.display},
                                       {"WAYLAND_DISPLAY", c.wayland_display},
                                       {"GNUTERM", c.gnuterm}});
    const std::string out = box.root + "/out";
    // The empty last argument and "two words" check that the launcher passes its arguments on
    // intact, not split or dropped.
    const pid_t pid = spawn({GNUPLOT_LAUNCHER, "-persist", "two words", ""}, env, box.root, out,
                            box.root + "/err");
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The launcher's own exit status must be 0; its stderr is shown when it is not.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(box.root + "/err");
    EXPECT_EQ(read_file(out),
              std::string("GNUTERM=") + c.gnuplot_gets + "\n[-persist]\n[two words]\n[]\n");
}

// An empty setting counts as unset; gnuplot itself would take an empty
// GNUTERM for a terminal name and reject it.
INSTANTIATE_TEST_SUITE_P(
    cases, launcher,
    testing::Values(
        launcher_case{"no_display_draws_text", "", "", "", "Linux", "dumb"},
        launcher_case{"x_display_gets_the_default", ":7", "", "", "Linux", "(unset)"},
        launcher_case{"wayland_display_gets_the_default", "", "wayland-0", "", "Linux", "(unset)"},
        launcher_case{"macos_gets_the_default", "", "", "", "Darwin", "(unset)"},
        launcher_case{"chosen_terminal_kept_without_display", "", "", "pngcairo", "Linux",
                      "pngcairo"},
        launcher_case{"chosen_terminal_kept_with_display", ":7", "", "x11", "Linux", "x11"}),
    [](const auto &test) { return std::string(test.param.name); });
