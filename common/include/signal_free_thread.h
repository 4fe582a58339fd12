// A thread that never takes the process's signals: they stay with the main
// thread, whose handlers own the capture loop's state.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace common {

// Starts f on a thread that blocks every signal but the faults of its own
// (the new thread inherits the mask in force when it is made).
template <typename F>
std::thread signal_free_thread(F&& f) {
    sigset_t all, old;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) sigdelset(&all, fault);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread thread(std::forward<F>(f));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

}  // namespace common
