// ormis24-sim: the Ormis-24 programmer on a pseudo-terminal, for the demo, the tests and the
// benchmarks. Everything it does is described by `ormis24-sim --help`.
#include "sim_options.h"
#include "sim_runtime.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    ormis::sim::Options options;
    std::string error;
    if (!ormis::sim::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "ormis24-sim: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(ormis::sim::helpText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("ormis24-sim %s\n", ORMIS24_VERSION);
        return 0;
    }
    return ormis::sim::runSimulator(options);
}
