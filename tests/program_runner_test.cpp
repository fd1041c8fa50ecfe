// The test helpers themselves: a lost status or a missing folder must fail
// the test that met it, not read as a run that exited 0.
#include "program_runner.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

// A plotter that started but never recorded its end (killed, or its Wine
// process failed) still counts, and the failure message says so.
TEST(runner, records_of_plotters_that_did_not_end_are_read_and_described)
{
    sandbox box;
    std::ofstream(box.records + "/101.log") << "start 1000000\nexit 2000000 0\n";
    std::ofstream(box.records + "/101.in") << "plot sin(x)\n";
    std::ofstream(box.records + "/102.log.part") << "start 3000000\n";
    std::ofstream(box.records + "/102.in") << "";
    std::ofstream(box.root + "/stderr") << "err:virtual:virtual_alloc_first_teb wine: failed\n";

    const auto records = read_records(box, 1, 0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].ended);
    EXPECT_FALSE(records[1].ended);
    run_result result;
    result.exit_status = 1;
    const std::string how = describe_run(box, result, records);
    for (const char *part :
         {"exit status 1", "2 plotter(s) started",
          "plotter 101: started 1 ms after the run, read 12 bytes, exited with status 0",
          "plotter 102: started 3 ms after the run, read 0 bytes, no exit recorded",
          "err:virtual:virtual_alloc_first_teb", "Wine reported an error"})
        EXPECT_NE(how.find(part), std::string::npos) << part << " not in:\n" << how;
}
