// The hardware variant probe: the first line of the hardware version text decides
// whether this is the G-type variant.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "device/log.h"
#include "tavlo.h"

namespace {

constexpr int kVersionNumbers = 8;

// One signed decimal number at *text, as "%d" reads it; one that does not fit 32 bits
// counts as 0 and its digits are passed over all the same, so that every target gives
// the same answer. False when no number starts there.
bool take_number(const char **text, int *number) {
    char *end;
    errno = 0;
    long long value = strtoll(*text, &end, 10);
    if (end == *text) return false;
    bool fits = errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX;
    *number = fits ? static_cast<int>(value) : 0;
    *text = end;
    return true;
}

bool only_blanks(const char *text) {
    while (isspace(static_cast<unsigned char>(*text))) text++;
    return *text == '\0';
}

// The numbers of "a.b.c.d.e.f.g.h" in order, as many as there are. Gives how many were
// read, or -1 when the text ends before the first one.
int parse_version(const char *text, int numbers[kVersionNumbers]) {
    for (int i = 0; i < kVersionNumbers; i++) {
        if (i > 0 && *text++ != '.') return i;
        if (!take_number(&text, &numbers[i])) return i == 0 && only_blanks(text) ? -1 : i;
    }
    return kVersionNumbers;
}

// fgets, taken up again where it stopped when a signal interrupted a read: the host's
// handlers need not use SA_RESTART, and a timer must not make a G-type board look like
// another. The line is cleared first, so that what an interrupted fgets had stored shows
// in its length.
bool read_line(FILE *stream, char *line, int size) {
    if (size <= 1) return fgets(line, size, stream) != nullptr;
    memset(line, 0, static_cast<size_t>(size));
    for (;;) {
        const int kept = static_cast<int>(strlen(line));
        if (kept == size - 1) return true;
        if (fgets(line + kept, size - kept, stream)) return true;
        if (!ferror(stream)) return kept > 0;  // the output ended after a first part
        if (errno != EINTR) return false;
        clearerr(stream);
    }
}

}  // namespace

extern "C" {

// What the probe found at the last lcd_init, for the host: nothing in the library reads it.
uint8_t g_is_Gtype_tavlo = 0;

int GetCmdResult(const char *command, char *line, int size) {
    if (!command || !line) return -1;
    FILE *stream = popen(command, "r");
    if (!stream) {
        qm_log_err("fopen %s failed.", command);
        return -1;
    }
    // The mode stays "r" (no "e"), so the pipe is made close-on-exec here: a program that
    // another thread of the host starts while the probe runs must not inherit it.
    fcntl(fileno(stream), F_SETFD, FD_CLOEXEC);
    if (!read_line(stream, line, size)) {
        qm_log_err("fgets %s failed.", command);
        pclose(stream);
        return -1;
    }
    pclose(stream);  // waits for the command; the rest of its output is of no interest
    size_t length = strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    return 0;
}

int lcdGetGtype(void) {
    char command[256] = {};
    char version[256] = {};
    int n[kVersionNumbers] = {};
    snprintf(command, sizeof command, "%s", "cat /proc/misc/hwver ");
    if (GetCmdResult(command, version, sizeof version) != 0) return 0;

    // Those missing stay 0.
    if (parse_version(version, n) < 0) {
        qm_log_err("lcdGetGtype  failed.");
        return 0;
    }
    if (n[7] & 1) return 1;
    return n[0] == 59 && (n[3] & 0xF) == 1;
}

}  // extern "C"
