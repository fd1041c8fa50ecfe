#include "program_runner.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

// Not declared by every system's headers.
extern char **environ; // NOLINT(readability-redundant-declaration)

namespace fs = std::filesystem;

static std::string env_or(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    // An unset variable and one set to the empty string both give the fallback, so
    // PLOT_DEMO_RUNNER set to nothing means no runner at all.
    return value != nullptr && *value != '\0' ? value : fallback;
}

const test_target &target()
{
    // The lambda runs only on the first call, so the environment is read then and a later setenv
    // in a test does not change the target. PLOT_DEMO_WINDOWS must be exactly "1"; any other text
    // leaves it false.
    static const test_target t = [] {
        test_target made;
        made.program = env_or("PLOT_DEMO_PROGRAM", PLOT_DEMO_PROGRAM_DEFAULT);
        made.stand_in = env_or("STAND_IN_PLOTTER", STAND_IN_PLOTTER_DEFAULT);
        made.runner = env_or("PLOT_DEMO_RUNNER", "");
        made.windows = env_or("PLOT_DEMO_WINDOWS", "0") == "1";
        return made;
    }();
    return t;
}

static long long now_ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// Wine's errors, such as a process that could not start, and nothing else.
// Starting with -all also keeps Debian's wine script from printing its hints.
static const char *const wine_debug = "-all,err+all";

// Wine maps drive Z: to the Unix root.
static std::string for_target(const std::string &path)
{
    if (!target().windows)
        return path;
    // For example /tmp/x/records becomes Z:\tmp\x\records.
    std::string windows_path = "Z:" + path;
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    return windows_path;
}

sandbox::sandbox()
{
    // mkdtemp rewrites the trailing XXXXXX in place, which is why a mutable string's data() is
    // passed and the result is read back from pattern.
    std::string pattern = (fs::temp_directory_path() / "plot_demo_test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        // Nothing a test does without its folder means anything.
        std::fprintf(stderr, "sandbox: mkdtemp %s: %s\n", pattern.c_str(), std::strerror(errno));
        std::abort();
    }
    root = pattern;
    bin = root + "/bin";
    records = root + "/records";
    // Unlike the mkdtemp branch above, these overloads throw on failure.
    fs::create_directory(bin);
    fs::create_directory(records);
}

sandbox::~sandbox()
{
    // The error_code overload keeps a failed removal from throwing out of a destructor; whatever
    // could not be removed simply stays.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void sandbox::install_file(const std::string &source, const std::string &name) const
{
    // overwrite_existing lets a test install over an earlier file of the same name, and owner
    // permissions are added so the copy is executable even if the source lacked them.
    fs::copy_file(source, fs::path(bin) / name, fs::copy_options::overwrite_existing);
    fs::permissions(fs::path(bin) / name, fs::perms::owner_all, fs::perm_options::add);
}

void sandbox::install_stand_in() const { install_file(target().stand_in, "gnuplot.exe"); }

std::vector<std::string>
environment_with(const std::vector<std::pair<std::string, std::string>> &settings)
{
    std::vector<std::string> env;
    // Every inherited variable is kept unless its name appears in settings; an entry without '='
    // has its whole text as key, since find returns npos. Settings are appended afterwards in
    // their own order, so a name given twice in settings appears twice.
    for (char **entry = environ; *entry != nullptr; entry++) {
        const std::string line = *entry;
        const std::string key = line.substr(0, line.find('='));
        const bool replaced = std::any_of(settings.begin(), settings.end(),
                                          [&](const auto &s) { return s.first == key; });
        if (!replaced)
            env.push_back(line);
    }
    for (const auto &s : settings)
        env.push_back(s.first + "=" + s.second);
    return env;
}

static std::vector<std::string> environment_for(const sandbox &box, const run_options &options)
{
    std::vector<std::pair<std::string, std::string>> settings = {
        {"STAND_IN_RECORD_DIR", for_target(box.records)},
    };
    // root holds no plotter, so searching there keeps the variable set while the plotter can't be
    // found.
    const std::string empty_dir = box.root;
    if (target().windows) {
        // An empty WINEPATH makes Wine's cmd.exe report success for any
        // command it can't find; a folder without the plotter does not.
        settings.push_back({"WINEPATH", for_target(options.plotter_on_path ? box.bin : empty_dir)});
        settings.push_back({"WINEDEBUG", wine_debug});
    } else {
        const std::string path = options.plotter_on_path ? box.bin : empty_dir;
        // bin, or the empty root, is searched before the system folders, and the rest of the
        // caller's PATH is dropped.
        settings.push_back({"PATH", path + ":/usr/bin:/bin"});
    }
    // options.env goes last; because environment_with only filters inherited variables, a name
    // already among the settings above, such as PATH, ends up in the environment twice rather than
    // replacing it.
    settings.insert(settings.end(), options.env.begin(), options.env.end());
    return environment_with(settings);
}

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &dir, const std::string &out_path, const std::string &err_path,
            long open_file_limit)
{
    // The char pointers point into the caller's strings, which stay alive through fork and exec;
    // execve needs the trailing nullptr in both arrays.
    std::vector<char *> argv_c, env_c;
    for (const auto &a : argv)
        argv_c.push_back(const_cast<char *>(a.c_str()));
    argv_c.push_back(nullptr);
    for (const auto &e : env)
        env_c.push_back(const_cast<char *>(e.c_str()));
    env_c.push_back(nullptr);

    const pid_t pid = fork();
    // A failed fork is reported to the test and its -1 returned to the caller.
    if (pid < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    if (pid == 0) {
        // Only the standard streams reach the program, so that an open-file
        // limit counts exactly the descriptors it opens itself.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // dup2 has already copied the three opened descriptors onto 0 to 2, so closing from 3
        // upward also drops the originals.
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
        std::signal(SIGPIPE, SIG_DFL);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        if (open_file_limit >= 0) {
            rlimit limit{};
            // Only the soft limit changes and the hard limit read back is kept; a value above the
            // hard limit makes setrlimit fail and leaves the inherited limit.
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(open_file_limit);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // execve does not search PATH, so argv[0] must be a full path, and env becomes the child's
        // whole environment.
        execve(argv_c[0], argv_c.data(), env_c.data());
        _exit(127);
    }
    return pid;
}

running_program start_program(const sandbox &box, const run_options &options)
{
    std::vector<std::string> argv;
    // With a runner such as wine, the runner is the executable and the program becomes its first
    // argument.
    if (!target().runner.empty())
        argv.push_back(target().runner);
    argv.push_back(target().program);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    running_program running;
    running.out_path = box.root + "/stdout";
    running.started = std::chrono::steady_clock::now();
    running.start_ns = now_ns();
    // The child runs in box.root, and its stderr goes to the file describe_run later reads.
    running.pid = spawn(argv, environment_for(box, options), box.root, running.out_path,
                        box.root + "/stderr", options.open_file_limit);
    return running;
}

run_result finish_program(const running_program &running)
{
    run_result result;
    int status = 0;
    // pid -1 would wait for any child; a program reaped elsewhere has no status.
    const pid_t waited = running.pid > 0 ? waitpid(running.pid, &status, 0) : -1;
    // On a lost status the result keeps its defaults, exit_status -1 and signal 0, so the run can
    // never read as a clean exit; out stays empty.
    if (waited != running.pid) {
        ADD_FAILURE() << "waitpid(" << running.pid << "): " << std::strerror(errno)
                      << "; the program's status is lost";
        return result;
    }
    result.end_ns = now_ns();
    result.start_ns = running.start_ns;
    // Measured after waitpid returns, so seconds runs from start until the child was reaped.
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - running.started).count();
    // Without WUNTRACED exactly one of these holds; the other field keeps its default.
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    // stdout is read once the program has exited, so output written later by plotters that outlive
    // it is not included.
    result.out = read_file(running.out_path);
    return result;
}

run_result run_program(const sandbox &box, const run_options &options)
{
    return finish_program(start_program(box, options));
}

run_result run_program_and_wait_for_plotters(const sandbox &box, const run_options &options,
                                             double wait_s)
{
#if defined(__linux__)
    // As a subreaper, this process adopts the orphans of the program's children instead of init,
    // so waitpid(-1) below sees them end.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    run_result result = run_program(box, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
    while (std::chrono::steady_clock::now() < deadline) {
        // Reaps one child per pass; 0 means children remain but none has ended, so it sleeps 10
        // ms. ECHILD means none are left and ends the wait before the deadline.
        const pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid < 0 && errno == ECHILD)
            break;
        if (pid <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#if defined(__linux__)
    // Turned off again so later tests don't adopt orphans.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
#endif
    return result;
}

std::string read_file(const std::string &path)
{
    // A file that can't be opened yields an empty string rather than an error; binary mode keeps
    // \r\n bytes as they are.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_script(const std::string &path, const std::string &text)
{
    // The temporary ofstream is flushed and closed at the end of this statement, before
    // permissions runs; owner_all replaces the mode, leaving group and others no access.
    std::ofstream(path) << "#!/bin/sh\n" << text;
    fs::permissions(path, fs::perms::owner_all);
}

long long plotter_record::when(const std::string &kind) const
{
    // Events are scanned in log order, so the first of that kind wins; -1 also sorts before any
    // real time.
    for (const auto &e : events)
        if (e.kind == kind)
            return e.ns;
    return -1;
}

long long plotter_record::arrival(long long offset) const
{
    // A data event covers the half-open range from offset to offset+length: data at offset 100
    // with length 50 holds bytes 100 to 149, and byte 150 belongs to the next read.
    for (const auto &e : events)
        if (e.kind == "data" && offset >= e.offset && offset < e.offset + e.length)
            return e.ns;
    return -1;
}

static plotter_record parse_record(const fs::path &log_path, const std::string &name, bool ended)
{
    plotter_record record;
    record.name = name;
    record.ended = ended;
    std::istringstream lines(read_file(log_path.string()));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        record_event e;
        // An empty or unparsable line leaves kind empty or ns 0 and is still kept as an event; the
        // extra fields are read only for data and exit.
        fields >> e.kind >> e.ns;
        if (e.kind == "data")
            fields >> e.offset >> e.length;
        if (e.kind == "exit")
            fields >> e.status;
        record.events.push_back(e);
    }
    // The input sits next to the log under the same stem, e.g. 101.log with 101.in.
    record.input = read_file((log_path.parent_path() / (name + ".in")).string());
    return record;
}

std::vector<plotter_record> read_records(const sandbox &box, size_t expected, double wait_s)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
    // A stand-in writes <name>.log.part and renames it <name>.log as it exits.
    std::map<std::string, bool> ended;
    for (;;) {
        // Rebuilt every pass; assigning true overrides a false from a .part, and try_emplace never
        // lowers a true, so a name seen both ways counts as ended whatever order the directory
        // lists.
        ended.clear();
        for (const auto &entry : fs::directory_iterator(box.records)) {
            const fs::path file = entry.path().filename();
            if (file.extension() == ".log")
                ended[file.stem().string()] = true;
            else if (file.extension() == ".part" && file.stem().extension() == ".log")
                ended.try_emplace(file.stem().stem().string(), false);
        }
        const auto count =
            std::count_if(ended.begin(), ended.end(), [](auto &e) { return e.second; });
        // Stops once at least `expected` records have ended or the deadline has passed; with
        // wait_s 0 only one scan is made, and unfinished records are returned anyway.
        if (static_cast<size_t>(count) >= expected || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<plotter_record> records;
    records.reserve(ended.size());
    for (const auto &[name, done] : ended)
        records.push_back(parse_record(
            fs::path(box.records) / (name + (done ? ".log" : ".log.part")), name, done));
    // Ordered by start time; a record without a start event has -1 and sorts first, and std::sort
    // does not keep the map's name order among ties.
    std::sort(records.begin(), records.end(),
              [](const auto &a, const auto &b) { return a.when("start") < b.when("start"); });
    return records;
}

std::string describe_run(const sandbox &box, const run_result &result,
                         const std::vector<plotter_record> &records)
{
    std::ostringstream text;
    text << "The run: ";
    if (result.signal != 0)
        text << "ended by signal " << result.signal;
    else
        text << "exit status " << result.exit_status;
    text << " after " << result.seconds << " s; " << records.size() << " plotter(s) started\n";
    for (const auto &r : records) {
        text << "  plotter " << r.name << ": ";
        if (r.when("start") >= 0)
            text << "started " << (r.when("start") - result.start_ns) / 1000000
                 << " ms after the run, ";
        text << "read " << r.input.size() << " bytes, ";
        const auto exit = std::find_if(r.events.begin(), r.events.end(),
                                       [](const auto &e) { return e.kind == "exit"; });
        // An exit is reported only for a renamed .log; an exit line in a .part not yet renamed
        // does not count.
        if (r.ended && exit != r.events.end())
            text << "exited with status " << exit->status << "\n";
        else
            text << "no exit recorded (still running, or killed)\n";
    }
    const std::string err = read_file(box.root + "/stderr");
    text << "stderr" << (err.empty() ? " was empty\n" : ":\n" + err);
    // Wine's errors start with their class, as nothing else here writes.
    if (err.rfind("err:", 0) == 0 || err.find("\nerr:") != std::string::npos)
        text << "Wine reported an error: a process of this run failed inside Wine.\n";
    return text.str();
}
