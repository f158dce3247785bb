// The keypad reader: a thread that blocks on the input device and keeps the code of the
// last key that went down, and the poll that collects it. The two threads share only
// g_last_key, stored by the reader and exchanged with 0 by the poll, and the reader's
// state, which tells a waiting form whether a key can still come.
#include "tavlo.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "device/log.h"
#include "device/pause.h"
#include "input/keypad.h"

#if defined(__arm__)
static_assert(sizeof(struct input_event) == 16, "the keypad delivers 16-byte events on the device");
#endif

namespace {

const char kKeypadPath[] = "/dev/input/event0";
const int kKeyDown = 1;
const useconds_t kFirstPollPauseUs = 500000;  // time for the new reader to open the device

// While a read keeps failing, or the device has gone and is not back yet, the reader
// pauses before the next try, longer each time, so that it never spins the processor.
const useconds_t kFirstBackoffUs = 10000;
const useconds_t kMaxBackoffUs = 1000000;

enum ReaderState { kNotStarted, kStarted, kEnded };
int g_reader_state = kNotStarted;  // set once by the first poll; kEnded is final

void reader_ends() { __atomic_store_n(&g_reader_state, kEnded, __ATOMIC_SEQ_CST); }

// Close-on-exec, so that the refresh shell and the host's own programs do not inherit it.
int open_device() { return open(kKeypadPath, O_RDWR | O_CLOEXEC); }

// The host's logger may change errno; the error line that follows names the open's.
int kpad_open() {
    int fd = open_device();
    if (fd < 0) {
        int open_error = errno;
        qm_log_crit("can't open /dev/input/event0.\n");
        errno = open_error;
    }
    return fd;
}

struct KeyEvent {
    uint16_t type;
    int32_t value;
    int32_t code;
};

enum class ReadResult { Event, Failed, DeviceGone };

// One whole event, or nothing taken from it. A device that has been unplugged answers
// every read of its old descriptor with ENODEV.
ReadResult kpad_read(int fd, KeyEvent *key) {
    if (key == nullptr || fd < 0) return ReadResult::Failed;
    struct input_event event;
    ssize_t n = read(fd, &event, sizeof event);
    if (n < 0 && errno == ENODEV) return ReadResult::DeviceGone;
    if (n != static_cast<ssize_t>(sizeof event)) return ReadResult::Failed;
    key->type = event.type;
    key->value = event.value;
    key->code = event.code;
    return ReadResult::Event;
}

useconds_t next_backoff(useconds_t pause) {
    if (pause == 0) return kFirstBackoffUs;
    return pause >= kMaxBackoffUs / 2 ? kMaxBackoffUs : pause * 2;
}

// The driver frames every press and release with the key's scan code (EV_MSC) and a
// report (EV_SYN); their values are a scan code and 0, never a key going down.
bool is_key_press(const KeyEvent &key) {
    return key.type != EV_SYN && key.type != EV_MSC && key.value == kKeyDown;
}

// The keypad was unplugged: wait for it to come back, trying again with the growing
// pause. The loss and the return are logged once each, not at every try.
int reopen_after_loss(int fd) {
    close(fd);
    qm_log_err("%s: /dev/input/event0 has gone, waiting for it to come back.", "kpad_thread");
    useconds_t backoff = 0;
    for (;;) {
        backoff = next_backoff(backoff);
        usleep(backoff);
        fd = open_device();
        if (fd >= 0) break;
    }
    qm_log_info("%s: /dev/input/event0 is back.", "kpad_thread");
    return fd;
}

}  // namespace

bool key_reader_ended() { return __atomic_load_n(&g_reader_state, __ATOMIC_SEQ_CST) == kEnded; }

extern "C" {

int32_t g_last_key = 0;

void *kpad_thread(void *) {
    int fd = kpad_open();
    if (fd < 0) {
        perror("failed to open ");
        reader_ends();
        pthread_detach(pthread_self());
        return nullptr;
    }
    useconds_t backoff = 0;
    for (;;) {
        KeyEvent key = {};
        ReadResult result = kpad_read(fd, &key);
        if (result == ReadResult::DeviceGone) {
            fd = reopen_after_loss(fd);
            backoff = 0;
            continue;
        }
        if (result == ReadResult::Failed) {
            qm_log_info("%s no key read", "kpad_thread");
            backoff = next_backoff(backoff);
            usleep(backoff);
            continue;
        }
        backoff = 0;
        if (is_key_press(key)) __atomic_store_n(&g_last_key, key.code, __ATOMIC_SEQ_CST);
    }
}

int32_t key_get_keypressed(void) {
    int expected = kNotStarted;
    if (__atomic_compare_exchange_n(&g_reader_state, &expected, kStarted, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST)) {
        pthread_t reader;
        int error = pthread_create(&reader, nullptr, kpad_thread, nullptr);
        if (error == 0) {
            pause_fully(kFirstPollPauseUs);
        } else {
            // No key can ever come: say so, and let a waiting form know at once.
            qm_log_crit("can't start the keypad reader: %s.\n", strerror(error));
            reader_ends();
        }
    }
    return __atomic_exchange_n(&g_last_key, 0, __ATOMIC_SEQ_CST);
}

// The host's own poll, the same as the modal loop's.
int32_t tavlo_get_keypressed(void) { return key_get_keypressed(); }

}  // extern "C"
