// A stand-in for gnuplot that records what reaches it. Installed on PATH as
// gnuplot.exe by the tests and steered by its environment:
//   STAND_IN_RECORD_DIR      where to write <pid>.in (the bytes) and <pid>.log
//   STAND_IN_EXIT_STATUS     status to exit with (default 0)
//   STAND_IN_QUIT_AFTER      stop reading and exit once this many bytes arrived
//   STAND_IN_LINGER_MS       pause between the end of input and exit
// The log has one line per event, times in ns of the system clock:
//   start T / data T OFFSET LENGTH / eof T / quit T / exit T STATUS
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
#else
#include <unistd.h>
static int read_stdin(char *buffer, int size)
{
    return static_cast<int>(read(0, buffer, static_cast<size_t>(size)));
}
static int process_id() { return static_cast<int>(getpid()); }
static void set_binary_stdin() {}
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
    const int status = static_cast<int>(env_number("STAND_IN_EXIT_STATUS", 0));
    const long long quit_after = env_number("STAND_IN_QUIT_AFTER", -1);
    const long long linger_ms = env_number("STAND_IN_LINGER_MS", 0);

    const std::string base = std::string(dir) + "/" + std::to_string(process_id());
    std::FILE *data = std::fopen((base + ".in").c_str(), "wb");
    std::FILE *log = std::fopen((base + ".log.part").c_str(), "w");
    if (data == nullptr || log == nullptr)
        return 2;
    set_binary_stdin();
    std::fprintf(log, "start %lld\n", now_ns());

    long long offset = 0;
    char buffer[65536];
    for (;;) {
        const int got = read_stdin(buffer, sizeof buffer);
        if (got <= 0) {
            std::fprintf(log, "eof %lld\n", now_ns());
            std::this_thread::sleep_for(std::chrono::milliseconds(linger_ms));
            break;
        }
        std::fprintf(log, "data %lld %lld %d\n", now_ns(), offset, got);
        std::fwrite(buffer, 1, static_cast<size_t>(got), data);
        offset += got;
        if (quit_after >= 0 && offset >= quit_after) {
            std::fprintf(log, "quit %lld\n", now_ns());
            break;
        }
    }
    std::fprintf(log, "exit %lld %d\n", now_ns(), status);
    std::fclose(data);
    std::fclose(log);
    // The rename marks the record complete for a reader that polls for it.
    std::rename((base + ".log.part").c_str(), (base + ".log").c_str());
    return status;
}
