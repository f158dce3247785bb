// The keypad reader: a thread that blocks on the input device and keeps the code of the
// last key that went down, and the poll that collects it. The two threads share only
// g_last_key, stored by the reader and exchanged with 0 by the poll, and the reader's
// state, which tells a waiting form whether a key can still come.
#include "tavlo.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "device/file_identity.h"
#include "device/log.h"
#include "device/pause.h"
#include "input/keypad.h"

#if defined(__arm__)
static_assert(sizeof(struct input_event) == 16, "the keypad delivers 16-byte events on the device");
#endif

namespace {

const char kKeypadPath[] = "/dev/input/event0";
const int kEventNodes = 32;  // event0 to event31: where a keypad that comes back may be
const int kKeyDown = 1;
const useconds_t kFirstPollPauseUs = 500000;  // time for the new reader to open the device

// While a read keeps failing, or the device has gone and is not back yet, the reader
// pauses before the next try, longer each time, so that it never spins the processor.
const useconds_t kFirstBackoffUs = 10000;
const useconds_t kMaxBackoffUs = 1000000;

enum ReaderState { kNotStarted, kStarted, kEnded };
int g_reader_state = kNotStarted;  // set by the first poll; kEnded is final

// The argument with which the first poll starts its reader. A host may run kpad_thread
// itself; only the library's own reader speaks for the library's reader state.
char g_own_reader;

void reader_ends() { __atomic_store_n(&g_reader_state, kEnded, __ATOMIC_SEQ_CST); }

// The device that a descriptor was opened on.
struct Device {
    int fd = -1;
    FileIdentity identity;
};

// Still the device that was opened, and not a file that got its number since.
bool still_ours(const Device &device) { return still_the_file(device.fd, device.identity); }

// The library's reader's device, for a child after fork to close. A fork waits while the
// reader opens or closes it, so that the child's copy of it is the one named; a fork
// that the reader itself makes meanwhile does not wait for itself.
Device g_reader_device;
pthread_mutex_t g_reader_device_change = PTHREAD_MUTEX_INITIALIZER;
thread_local bool t_changing_device = false;
bool g_fork_waited = false;  // the forking thread's, between the fork's handlers

// Around a change of the reader's device, which a fork meanwhile waits for.
void begin_device_change(bool own) {
    if (!own) return;
    pthread_mutex_lock(&g_reader_device_change);
    t_changing_device = true;
}

void end_device_change(bool own) {
    if (!own) return;
    t_changing_device = false;
    pthread_mutex_unlock(&g_reader_device_change);
}

// Close-on-exec, so that the refresh shell and the host's own programs do not inherit it.
// Read-write as the driver has always been opened, but read-only where a user may only
// read the node: the reader never writes to it.
int open_keypad_node(const char *path) {
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = open(path, O_RDONLY | O_CLOEXEC);
    return fd;
}

Device open_device(bool own, const char *path = kKeypadPath) {
    Device device;
    begin_device_change(own);
    device.fd = open_keypad_node(path);
    const int open_error = errno;
    device.identity = identity_of(device.fd);
    if (own) g_reader_device = device;
    end_device_change(own);
    errno = open_error;
    return device;
}

// Closes the descriptor only while it is still the device; either way the reader stops
// naming it, so that a child after fork never closes a file that has the host's number.
void release_device(Device &device, bool own) {
    begin_device_change(own);
    if (still_ours(device)) close(device.fd);
    if (own) g_reader_device = Device();
    end_device_change(own);
    device.fd = -1;
}

// What the input layer says a device is. A node that another device took while the
// keypad was away (a mouse plugged in meanwhile) answers with that device's name and id.
struct DeviceName {
    bool known = false;  // false: the node answers neither (a FIFO on a test rig)
    char name[64] = {};
    struct input_id id = {};
};

DeviceName name_of(int fd) {
    DeviceName device;
    device.known = ioctl(fd, EVIOCGNAME(sizeof device.name - 1), device.name) >= 0 &&
                   ioctl(fd, EVIOCGID, &device.id) == 0;
    return device;
}

bool same_device(const DeviceName &seen, const DeviceName &keypad) {
    return seen.known && strcmp(seen.name, keypad.name) == 0 &&
           memcmp(&seen.id, &keypad.id, sizeof seen.id) == 0;
}

// The host's logger may change errno; the error line that follows names the open's.
Device kpad_open(bool own) {
    Device device = open_device(own);
    if (device.fd < 0) {
        int open_error = errno;
        qm_log_crit("can't open /dev/input/event0.\n");
        errno = open_error;
    }
    return device;
}

struct KeyEvent {
    uint16_t type;
    int32_t value;
    int32_t code;
};

enum class ReadResult { Event, Interrupted, Failed, DeviceGone };

// One whole event, or nothing taken from it. A device that has been unplugged answers
// every read of its old descriptor with ENODEV; a descriptor that the host closed gives
// EBADF, or, when the number was reused, whatever the host's file holds: each read is
// checked against the device that was opened.
ReadResult kpad_read(const Device &device, KeyEvent *key) {
    if (key == nullptr || device.fd < 0) return ReadResult::Failed;
    struct input_event event;
    ssize_t n = read(device.fd, &event, sizeof event);
    if (n < 0 && errno == EINTR) return ReadResult::Interrupted;
    const int read_error = n < 0 ? errno : 0;
    if (read_error == EBADF || !still_ours(device)) return ReadResult::DeviceGone;
    if (read_error == ENODEV) return ReadResult::DeviceGone;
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

// An input device reports more than keys (LEDs, sounds, repeat settings, switches, axes,
// the driver's scan codes and reports); of them only a key going down is a press.
bool is_key_press(const KeyEvent &key) { return key.type == EV_KEY && key.value == kKeyDown; }

// The reader between reads: the pause that grows while nothing whole can be read, and
// whether the device is lost. A device that opens again but fails before it gives a
// whole record is the same loss: logged once each way, the pause still growing.
struct Reader {
    bool own;
    Device device;
    DeviceName keypad;  // what the first open found on event0
    useconds_t backoff = 0;
    bool lost = false;
    int node = 0;  // the event node of device

    void pause() {
        backoff = next_backoff(backoff);
        usleep(backoff);
    }

    // The keypad was unplugged or its descriptor taken from the reader: wait for it to
    // come back, trying again with the growing pause.
    void reopen_after_loss() {
        release_device(device, own);
        const bool new_loss = !lost;
        if (new_loss)
            qm_log_err("%s: /dev/input/event0 has gone, waiting for it to come back.",
                       "kpad_thread");
        lost = true;
        for (;;) {
            pause();
            device = open_same_device();
            if (device.fd >= 0) break;
        }
        if (!new_loss) return;
        if (node == 0)
            qm_log_info("%s: /dev/input/event0 is back.", "kpad_thread");
        else
            qm_log_info("%s: /dev/input/event0 is back as /dev/input/event%d.", "kpad_thread",
                        node);
    }

    // Only the keypad that was lost is taken back: the kernel gives a device that comes
    // back the lowest free node, so another device may have event0 now and the keypad
    // another node. Without its name nothing can be compared, and event0 is taken.
    Device open_same_device() {
        node = 0;
        if (!keypad.known) return open_device(own);
        for (; node < kEventNodes; ++node) {
            char path[32];
            snprintf(path, sizeof path, "/dev/input/event%d", node);
            Device found = open_device(own, path);
            if (found.fd < 0) continue;
            if (same_device(name_of(found.fd), keypad)) return found;
            release_device(found, own);
        }
        return Device();
    }

    [[noreturn]] void run() {
        for (;;) {
            KeyEvent key = {};
            switch (kpad_read(device, &key)) {
            case ReadResult::Interrupted:  // a signal of the host's: nothing went wrong
                continue;
            case ReadResult::DeviceGone:
                reopen_after_loss();
                continue;
            case ReadResult::Failed:
                qm_log_info("%s no key read", "kpad_thread");
                pause();
                continue;
            case ReadResult::Event:
                break;
            }
            backoff = 0;
            lost = false;
            if (is_key_press(key)) __atomic_store_n(&g_last_key, key.code, __ATOMIC_SEQ_CST);
        }
    }
};

void reader_before_fork() {
    g_fork_waited = !t_changing_device;
    if (g_fork_waited) pthread_mutex_lock(&g_reader_device_change);
}

void reader_after_fork_in_parent() {
    if (g_fork_waited) pthread_mutex_unlock(&g_reader_device_change);
}

// A child of fork has no reader thread: it starts from "not started", without the copy of
// the parent's descriptor, and its own first poll starts its own reader. The host may have
// closed that descriptor and given its number to a file of its own: only what is still the
// keypad is closed.
void reader_after_fork_in_child() {
    if (still_ours(g_reader_device)) close(g_reader_device.fd);
    g_reader_device = Device();
    t_changing_device = false;
    __atomic_store_n(&g_last_key, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&g_reader_state, kNotStarted, __ATOMIC_SEQ_CST);
    pthread_mutex_init(&g_reader_device_change, nullptr);
}

// Every signal the thread can block: a host's signals go to the host's threads, where
// its handlers expect them, and the reader's pauses last their time.
void block_signals(sigset_t *before) {
    sigset_t every;
    sigfillset(&every);
    pthread_sigmask(SIG_BLOCK, &every, before);
}

void watch_forks() {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] {
        pthread_atfork(reader_before_fork, reader_after_fork_in_parent, reader_after_fork_in_child);
    });
}

}  // namespace

bool key_reader_ended() { return __atomic_load_n(&g_reader_state, __ATOMIC_SEQ_CST) == kEnded; }

extern "C" {

int32_t g_last_key = 0;

void *kpad_thread(void *start) {
    const bool own = start == &g_own_reader;
    sigset_t host_signals;
    block_signals(&host_signals);
    Device device = kpad_open(own);
    if (device.fd < 0) {
        perror("failed to open ");
        if (own) reader_ends();
        pthread_sigmask(SIG_SETMASK, &host_signals, nullptr);  // a host's thread goes on
        pthread_detach(pthread_self());
        return nullptr;
    }
    Reader reader{own, device, name_of(device.fd)};
    reader.run();
}

int32_t key_get_keypressed(void) {
    int expected = kNotStarted;
    if (__atomic_compare_exchange_n(&g_reader_state, &expected, kStarted, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST)) {
        watch_forks();
        pthread_t reader;
        int error = pthread_create(&reader, nullptr, kpad_thread, &g_own_reader);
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
