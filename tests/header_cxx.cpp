// A host written in C++ includes the public header on its own, pedantically.
#include "tavlo.h"

int tavlo_header_compiles_as_cxx() {
    CTavlo tavlo;
    tavlo.DispNoticeInfo("string literals need no cast");
    return tavlo.GetKeyPressed();
}
