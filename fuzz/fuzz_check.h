#pragma once

#include <cstdio>
#include <cstdlib>

// An invariant of a fuzz target. It must hold in release builds too, where assert() is compiled out,
// and a broken one must stop the run at once so that libFuzzer keeps the input that broke it.
#define FUZZ_CHECK(condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", __FILE__, __LINE__, what,             \
                         #condition);                                                                        \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
