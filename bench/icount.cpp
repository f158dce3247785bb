// Runs one measured operation a fixed number of times with callgrind's collection on
// around the repeats only (icount.sh starts it with --collect-atstart=no), so that the
// collected instructions divided by the repeats are the cost of one call. One warm-up
// call first takes the lazy symbol binding and other first-call work out of the count.
//     tavlo-icount --list
//     tavlo-icount NAME [REPEATS]
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/operations.h"
#include "bench/scene.h"

namespace {

int usage() {
    fprintf(stderr, "usage: tavlo-icount --list | NAME [REPEATS]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    if (strcmp(argv[1], "--list") == 0) {
        for (const operations::Operation &operation : operations::all())
            printf("%s\n", operation.name);
        return 0;
    }
    int repeats = argc > 2 ? atoi(argv[2]) : 10;
    if (repeats < 1) return usage();
    for (const operations::Operation &operation : operations::all()) {
        if (strcmp(operation.name, argv[1]) != 0) continue;
        scene::start();
        operation.prepare();
        operation.run();
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < repeats; i++) operation.run();
        CALLGRIND_TOGGLE_COLLECT;
        return 0;
    }
    fprintf(stderr, "tavlo-icount: no operation %s\n", argv[1]);
    return 2;
}
