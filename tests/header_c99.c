/* A host written in C includes the public header: it must compile as pedantic C99. */
#include "tavlo.h"

int tavlo_header_compiles_as_c99(void) {
    DisplayInfo info;
    tavlo_displayline_init(&info);
    return info.focus + (int)sizeof(Dlg);
}
