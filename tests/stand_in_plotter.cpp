// A stand-in for gnuplot that records what reaches it. Installed on PATH as
// gnuplot.exe by the tests and steered by its environment:
//   STAND_IN_RECORD_DIR      where to write <pid>.in (the bytes) and <pid>.log
//   STAND_IN_EXIT_STATUS     status to exit with (default 0)
//   STAND_IN_STATUS_IF_SENT  exit with that status only if the input held this text
//   STAND_IN_QUIT_AFTER      stop reading and exit once this many bytes arrived
//   STAND_IN_LINGER_MS       pause between the end of input and exit
// The log has one line per event, times in ns of the system clock:
//   start T / sigpipe_ignored T (started with SIGPIPE ignored) /
//   data T OFFSET LENGTH / eof T / quit T / exit T STATUS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
static int read_stdin(char *buffer, int size)
{
    return _read(0, buffer, static_cast<unsigned>(size));
}
static int process_id() { return _getpid(); }
static void set_binary_stdin() { _setmode(0, _O_BINARY); }
static bool sigpipe_ignored() { return false; }
#else
#include <csignal>
#include <unistd.h>
static int read_stdin(char *buffer, int size)
{
    return static_cast<int>(read(0, buffer, static_cast<size_t>(size)));
}
static int process_id() { return static_cast<int>(getpid()); }
static void set_binary_stdin() {}
static bool sigpipe_ignored()
{
    struct sigaction action {};
    return sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}
#endif

static long long now_ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

static long long env_number(const char *name, long long fallback)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoll(value) : fallback;
}

int main()
{
    const char *dir = std::getenv("STAND_IN_RECORD_DIR");
    if (dir == nullptr)
        return 2;
    int status = static_cast<int>(env_number("STAND_IN_EXIT_STATUS", 0));
    const char *status_if_sent = std::getenv("STAND_IN_STATUS_IF_SENT");
    const long long quit_after = env_number("STAND_IN_QUIT_AFTER", -1);
    const long long linger_ms = env_number("STAND_IN_LINGER_MS", 0);

    const std::string base = std::string(dir) + "/" + std::to_string(process_id());
    std::FILE *data = std::fopen((base + ".in").c_str(), "wb");
    std::FILE *log = std::fopen((base + ".log.part").c_str(), "w");
    if (data == nullptr || log == nullptr)
        return 2;
    set_binary_stdin();
    std::fprintf(log, "start %lld\n", now_ns());
    if (sigpipe_ignored())
        std::fprintf(log, "sigpipe_ignored %lld\n", now_ns());

    std::string input;
    char buffer[65536];
    for (;;) {
        const int got = read_stdin(buffer, sizeof buffer);
        if (got <= 0) {
            std::fprintf(log, "eof %lld\n", now_ns());
            std::this_thread::sleep_for(std::chrono::milliseconds(linger_ms));
            break;
        }
        std::fprintf(log, "data %lld %lld %d\n", now_ns(), static_cast<long long>(input.size()),
                     got);
        std::fwrite(buffer, 1, static_cast<size_t>(got), data);
        input.append(buffer, static_cast<size_t>(got));
        if (quit_after >= 0 && static_cast<long long>(input.size()) >= quit_after) {
            std::fprintf(log, "quit %lld\n", now_ns());
            break;
        }
    }
    if (status_if_sent != nullptr && input.find(status_if_sent) == std::string::npos)
        status = 0;
    std::fprintf(log, "exit %lld %d\n", now_ns(), status);
    std::fclose(data);
    std::fclose(log);
    // The rename marks the record complete for a reader that polls for it.
    std::rename((base + ".log.part").c_str(), (base + ".log").c_str());
    return status;
}
