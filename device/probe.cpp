// The hardware variant probe: the first line of the hardware version text decides
// whether this is the G-type variant.
#include <stdio.h>
#include <string.h>

#include "device/log.h"
#include "tavlo.h"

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
    if (!fgets(line, size, stream)) {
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
    int n[8] = {};
    snprintf(command, sizeof command, "%s", "cat /proc/misc/hwver ");
    if (GetCmdResult(command, version, sizeof version) != 0) return 0;

    // Eight numbers "a.b.c.d.e.f.g.h"; those missing stay 0.
    if (sscanf(version, "%d.%d.%d.%d.%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
               &n[6], &n[7]) < 0) {
        qm_log_err("lcdGetGtype  failed.");
        return 0;
    }
    if (n[7] & 1) return 1;
    return n[0] == 59 && (n[3] & 0xF) == 1;
}

}  // extern "C"
