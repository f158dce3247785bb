// The library's screens as tavlo_screen_facts.h lists them, for check_screen_facts.sh:
// "method NAME", "other NAME" (a method that shows no screen) and "function NAME", one a
// line.
#include <stdio.h>

#include "tavlo_screen_facts.h"

int main() {
    for (const char *name : tavlo_screens::kScreenMethods) printf("method %s\n", name);
    for (const char *name : tavlo_screens::kOtherMethods) printf("other %s\n", name);
    for (const char *name : tavlo_screens::kScreenFunctions) printf("function %s\n", name);
    return 0;
}
