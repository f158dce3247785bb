// The simulator's devices as the interposers (device_interposers.cpp) see them; behind them the
// devices' state (device_state.h) and the files of each device.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace devsim {
namespace detail {

// The C library's own functions, behind the simulator's definitions.
namespace real {
int open(const char *path, int flags, mode_t mode);
int close(int fd);
ssize_t write(int fd, const void *data, size_t count);
ssize_t read(int fd, void *data, size_t count);
int ioctl(int fd, unsigned long request, void *arg);
void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
int munmap(void *addr, size_t length);
int system(const char *command);
FILE *popen(const char *command, const char *mode);
int pclose(FILE *stream);
int usleep(useconds_t us);
// The real clock and real sleeps, whatever the host's clock reads: the simulator's own
// time-outs and pauses.
uint64_t monotonic_us();
void sleep_us(uint64_t us);
}  // namespace real

// Each returns true when the call was the simulator's; the result is in *result.
bool open_device(const char *path, int flags, int *result);
void on_close(int fd);
void on_close_range(unsigned first, unsigned last);  // every device descriptor in it
bool write_device(int fd, const void *data, size_t count, ssize_t *result);
bool read_device(int fd, void *data, size_t count, ssize_t *result);
bool ioctl_device(int fd, unsigned long request, void *arg, int *result);
bool mmap_device(void *hint, size_t length, int prot, int flags, int fd, off_t offset,
                 void **result);
void on_munmap(void *addr, size_t length);
bool run_command(const char *command, int *status);
bool open_command(const char *command, const char *mode, FILE **stream);
bool close_command(FILE *stream, int *status);
// A sleep of the host: real in real time; otherwise the virtual clock moves, unless the
// keypad reader sleeps (its back-off), which is recorded and really sleeps, briefly.
// Gives the time left when a signal of the host's timer ended it early, else 0.
uint64_t sleep_for(uint64_t us);
bool virtual_time();
uint64_t clock_moves();   // how often a sleep or a timed wait has moved the clock
void count_timed_wait();  // a timed wait of the scheduler's moves it as a sleep does
void announce_open();     // after the open of a device path, outside the lock
// A descriptor of the simulator's own that the host's close, close_range, closefrom, dup2
// and dup3 must leave alone; it may be given another number (stored into *fd).
void guard_descriptor(std::atomic<int> *fd);
void unguard_descriptor(std::atomic<int> *fd);
bool is_guarded(int fd);
void make_room(int fd);  // a guarded descriptor on that number moves to another one
int close_range_around(unsigned first, unsigned last, int flags);
bool on_reader_start();    // false: the start fails (Fault::ReaderStart)
void on_reader_running();  // on the reader thread, before the reader runs
void on_reader_end();
// The event node whose input device fstat reports on fd, or -1.
int input_node_of_descriptor(int fd);
bool keypad_is_fifo();  // Fault::KeypadFifo, read without the lock

}  // namespace detail
}  // namespace devsim
