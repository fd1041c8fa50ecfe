// The one place where Windows and POSIX differ. Everything else spells the
// process pipe as popen/pclose, sleeps with sleep_ms() and calls
// ignore_broken_pipe().
#pragma once

#include <chrono>
#include <cstdio>
#include <thread>

// Suspends the thread: the library calls Sleep() on Windows, nanosleep() elsewhere.
inline void sleep_ms(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

#if defined(_WIN32)

#define popen _popen
#define pclose _pclose

// A write to a closed pipe already fails with EINVAL/EPIPE on Windows.
inline void ignore_broken_pipe() {}

#else

#include <csignal>

// A plotter that has ended must make our writes fail, not end this program.
inline void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

#endif
