// The test helpers themselves: a lost status or a missing folder must fail
// the test that met it, not read as a run that exited 0.
#include "program_runner.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>

TEST(runner, program_reaped_elsewhere_fails_the_test)
{
    sandbox box;
    running_program running;
    running.pid =
        spawn({"/bin/true"}, environment_with({}), box.root, box.root + "/out", box.root + "/err");
    ASSERT_EQ(waitpid(running.pid, nullptr, 0), running.pid);

    testing::TestPartResultArray failures;
    run_result result;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        result = finish_program(running);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("status is lost"),
              std::string::npos);
    EXPECT_NE(result.exit_status, 0);
}

TEST(runner, sandbox_that_cannot_be_made_ends_the_tests)
{
    // A folder no one can make a folder in, root included.
    EXPECT_DEATH(
        {
            setenv("TMPDIR", "/proc", 1);
            sandbox box;
        },
        "mkdtemp /proc/plot_demo_test");
}
