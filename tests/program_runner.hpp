// Runs plot_demo as a process against a stand-in or the real plotter, and
// reads back what each stand-in recorded.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Which build of the program is under test. Read from the environment, so one
// test binary runs the native build and the Windows build (under Wine).
struct test_target {
    std::string program;  // PLOT_DEMO_PROGRAM
    std::string stand_in; // STAND_IN_PLOTTER
    std::string runner;   // PLOT_DEMO_RUNNER: full path of wine, say; empty to run directly
    bool windows = false; // PLOT_DEMO_WINDOWS=1: text pipes turn "\n" into "\r\n"
    std::string line_end() const { return windows ? "\r\n" : "\n"; }
};
const test_target &target();

// A fresh directory for one run: bin/ for the plotter on PATH, records/ for
// what stand-ins recorded. Removed at destruction.
struct sandbox {
    std::string root, bin, records;
    sandbox();
    ~sandbox();
    sandbox(const sandbox &) = delete;
    sandbox &operator=(const sandbox &) = delete;
    void install_stand_in() const;
    void install_file(const std::string &source, const std::string &name) const;
};

// What a complete run takes at least: the frame delays and the final pause.
constexpr double pauses_s = 20 * 0.020 + 3.0;

struct run_options {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env; // added or replaced
    bool plotter_on_path = true;
    long open_file_limit = -1; // soft RLIMIT_NOFILE for the program, -1 to keep
};

struct run_result {
    int exit_status = -1;   // when exited normally
    int signal = 0;         // when ended by a signal
    double seconds = 0;     // wall time from start to exit
    long long start_ns = 0; // system clock just before the start
    long long end_ns = 0;   // system clock when the exit was seen
    std::string out;        // its standard output (plotters share it)
};

run_result run_program(const sandbox &box, const run_options &options);

// run_program, then waits up to `wait_s` until every process that the program
// left behind has ended (on Linux this process adopts them), so that the
// stand-ins it started, however late, have finished their records.
run_result run_program_and_wait_for_plotters(const sandbox &box, const run_options &options,
                                             double wait_s = 10);

// The same in two halves, for a test that looks on while the program runs.
struct running_program {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;
    long long start_ns = 0;
    std::string out_path;
};
running_program start_program(const sandbox &box, const run_options &options);
run_result finish_program(const running_program &running);

// This process's environment with `settings` added or replacing their names.
std::vector<std::string>
environment_with(const std::vector<std::pair<std::string, std::string>> &settings);

// Starts `argv` (a full path first) in `dir` with only the standard streams,
// which go to /dev/null, `out_path` and `err_path`, and SIGPIPE at its default,
// as from a shell; -1 keeps the open-file limit.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &dir, const std::string &out_path, const std::string &err_path,
            long open_file_limit = -1);

struct record_event {
    std::string kind; // start, sigpipe_ignored, data, eof, quit, exit
    long long ns = 0;
    long long offset = 0, length = 0;
    int status = 0;
};

struct plotter_record {
    std::string name;  // the stand-in's process id, as it named its files
    bool ended = true; // false: no exit recorded (still running, or killed)
    std::string input; // every byte that reached the stand-in
    std::vector<record_event> events;
    long long when(const std::string &kind) const; // ns of the first such event, -1 if none
    long long arrival(long long offset) const;     // ns when byte `offset` arrived, -1 if never
};

// Every stand-in's record in `box`, in the order the stand-ins started, those
// that have not ended included. Waits up to `wait_s` for `expected` records
// to end.
std::vector<plotter_record> read_records(const sandbox &box, size_t expected, double wait_s = 10);

// How a run went, for a failure message: its status and time, each plotter
// that started and how it ended, and what the program (and Wine, which
// writes its errors there) wrote on stderr.
std::string describe_run(const sandbox &box, const run_result &result,
                         const std::vector<plotter_record> &records);

std::string read_file(const std::string &path);

// Writes an executable /bin/sh script with `text` as its body.
void write_script(const std::string &path, const std::string &text);
