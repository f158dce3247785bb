// /dev/misc0: the indicator LEDs, the extension LEDs and the backlight. Every call opens
// the device, sends one request and closes it again, so any thread may call.
#include <fcntl.h>
#include <linux/ioctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "device/log.h"
#include "tavlo.h"

// Requests of the misc driver. The write requests carry the word itself, not its address,
// although their numbers encode a 4-byte write.
#define MISC_IOCS_LED _IOW('M', 7, int)
#define MISC_IOCG_LED _IOR('M', 8, int)
#define MISC_IOCS_BKLIGHT _IOW('M', 9, int)
#define MISC_IOCG_BKLIGHT _IOR('M', 10, int)
#define MISC_IOCS_EXT_LED _IOW('M', 17, int)
static_assert(MISC_IOCS_LED == 0x40044D07 && MISC_IOCG_LED == 0x80044D08 &&
                  MISC_IOCS_BKLIGHT == 0x40044D09 && MISC_IOCG_BKLIGHT == 0x80044D0A &&
                  MISC_IOCS_EXT_LED == 0x40044D11,
              "misc request numbers");

namespace {

int open_misc(void) {
    int fd = open("/dev/misc0", O_RDWR | O_CLOEXEC);
    if (fd < 0) qm_log_err("open misc ioctl device failed.");
    return fd;
}

// A refused request is logged while the device is still open, then the device is closed.
template <typename Argument>
bool send_request(unsigned long request, Argument argument, const char *refused) {
    int fd = open_misc();
    if (fd < 0) return false;
    int result = ioctl(fd, request, argument);
    if (result < 0) qm_log_err("%s", refused);
    close(fd);
    return result >= 0;
}

bool read_word(unsigned long request, int *word, const char *refused) {
    return send_request(request, word, refused);
}

bool write_word(unsigned long request, int word, const char *refused) {
    return send_request(request, static_cast<unsigned long>(static_cast<uint32_t>(word)), refused);
}

}  // namespace

extern "C" {

int devctrl_get_led(void) {
    int word = 0;
    return read_word(MISC_IOCG_LED, &word, "IOCTL MISC_IOCG_LED failed.") ? word : 0;
}

int devctrl_set_led(int word) {
    return write_word(MISC_IOCS_LED, word, "IOCTL MISC_IOCS_LED failed.") ? 0 : -1;
}

int devctrl_set_led_ex(uint8_t *states) {
    if (!states) return -1;
    // LED 0 knows only on and off: its state keeps just the low bit, in the caller's
    // array too, whether or not the request then succeeds.
    states[0] &= ~0x02;
    int word = 0;
    for (int led = 0; led < 5; ++led) {
        int state = (states[led / 4] >> (2 * (led % 4))) & 3;
        if (state == 1) word |= 1 << led;
    }
    return devctrl_set_led(word);
}

int devctrl_get_bklight(void) {
    int word = 0;
    return read_word(MISC_IOCG_BKLIGHT, &word, "IOCTL MISC_IOCG_BKLIGHT failed.") ? word : 0;
}

int devctrl_set_bklight(int word) {
    return write_word(MISC_IOCS_BKLIGHT, word, "IOCTL MISC_IOCS_BKLIGHT failed.") ? 0 : -1;
}

int devctrl_set_ext_led(int word) {
    return write_word(MISC_IOCS_EXT_LED, word, "IOCTL MISC_IOCS_EXT_LED failed.") ? 0 : -1;
}

}  // extern "C"
