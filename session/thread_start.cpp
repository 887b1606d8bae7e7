#include "thread_start.h"

#include <QThread>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

void StartApartFromSignals(QThread &thread) {
#ifdef _WIN32
    thread.start();
#else
    // A new thread takes its signal mask from the thread that makes it.
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGINT);
    sigaddset(&termination, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &termination, &before);
    thread.start();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
}
