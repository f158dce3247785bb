// The keypad reader: a thread that blocks on the input device and keeps the code of the
// last key that went down, and the poll that collects it. The two threads share only
// g_last_key, stored by the reader and exchanged with 0 by the poll.
#include "tavlo.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

#include "device/log.h"

#if defined(__arm__)
static_assert(sizeof(struct input_event) == 16, "the keypad delivers 16-byte events on the device");
#endif

namespace {

const char kKeypadPath[] = "/dev/input/event0";
const int kKeyDown = 1;
const useconds_t kFirstPollPauseUs = 500000;  // time for the new reader to open the device

// While a read keeps failing (the device has gone away) the reader pauses before the
// next one, longer each time, so that it never spins the processor.
const useconds_t kFirstBackoffUs = 10000;
const useconds_t kMaxBackoffUs = 1000000;

int g_reader_started = 0;  // set once by the first poll, never cleared

// The host's logger may change errno; the error line that follows names the open's.
int kpad_open() {
    int fd = open(kKeypadPath, O_RDWR);
    if (fd < 0) {
        int open_error = errno;
        qm_log_crit("can't open /dev/input/event0.\n");
        errno = open_error;
    }
    return fd;
}

// One whole event, or -1 with nothing taken from it.
int kpad_read(int fd, int32_t *value, int32_t *code) {
    if (value == nullptr || code == nullptr || fd < 0) return -1;
    struct input_event event;
    if (read(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) return -1;
    *value = event.value;
    *code = event.code;
    return 0;
}

useconds_t next_backoff(useconds_t pause) {
    if (pause == 0) return kFirstBackoffUs;
    return pause >= kMaxBackoffUs / 2 ? kMaxBackoffUs : pause * 2;
}

}  // namespace

extern "C" {

int32_t g_last_key = 0;

void *kpad_thread(void *) {
    int fd = kpad_open();
    if (fd < 0) {
        perror("failed to open ");
        pthread_detach(pthread_self());
        return nullptr;
    }
    useconds_t backoff = 0;
    for (;;) {
        int32_t value = 0, code = 0;
        if (kpad_read(fd, &value, &code) != 0) {
            qm_log_info("%s no key read", "kpad_thread");
            backoff = next_backoff(backoff);
            usleep(backoff);
            continue;
        }
        backoff = 0;
        // The event type is not looked at: any event going down counts as a press.
        if (value == kKeyDown) __atomic_store_n(&g_last_key, code, __ATOMIC_SEQ_CST);
    }
}

int32_t key_get_keypressed(void) {
    int expected = 0;
    if (__atomic_compare_exchange_n(&g_reader_started, &expected, 1, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST)) {
        pthread_t reader;
        pthread_create(&reader, nullptr, kpad_thread, nullptr);
        usleep(kFirstPollPauseUs);
    }
    return __atomic_exchange_n(&g_last_key, 0, __ATOMIC_SEQ_CST);
}

// The host's own poll, the same as the modal loop's.
int32_t tavlo_get_keypressed(void) {
    return key_get_keypressed();
}

}  // extern "C"
