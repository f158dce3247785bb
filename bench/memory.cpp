// What the library keeps in memory while it runs: the heap blocks it takes itself, and
// the stack that its keypad reader thread touches. memory.sh prints these beside the
// size of the board's stripped library.
//
// Heap: malloc, calloc and realloc of this program count the blocks whose caller lies
// in libtavlo (the C library, the simulator and this program are left out). Stack: the
// reader's stack is fresh memory, zero until used; after the reader has taken a key and
// a short record (its failing read, which logs and backs off, goes deepest), the touched
// part runs from the lowest byte that is not zero to the top of the stack.
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sim/devices/devsim.h"
#include "sim/devices/hooks.h"
#include "tavlo.h"

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *block, size_t size);

namespace {

uintptr_t g_library_start, g_library_end;
bool g_counting;
size_t g_blocks, g_bytes;

int find_library(dl_phdr_info *info, size_t, void *) {
    if (!strstr(info->dlpi_name, "libtavlo.so")) return 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        uintptr_t end = start + segment.p_memsz;
        if (!g_library_start || start < g_library_start) g_library_start = start;
        if (end > g_library_end) g_library_end = end;
    }
    return 1;
}

void note(void *caller, size_t bytes) {
    uintptr_t address = reinterpret_cast<uintptr_t>(caller);
    if (!g_counting || address < g_library_start || address >= g_library_end) return;
    g_blocks++;
    g_bytes += bytes;
}

void wait_real(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Bytes of a thread's stack in use at its deepest so far.
size_t stack_touched(pthread_t thread, size_t *reserved) {
    pthread_attr_t attr;
    if (pthread_getattr_np(thread, &attr) != 0) return 0;
    void *base;
    size_t size;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    *reserved = size;
    const volatile uint8_t *low = static_cast<const uint8_t *>(base);
    size_t untouched = 0;
    while (untouched < size && low[untouched] == 0) untouched++;
    return size - untouched;
}

// A thread that does nothing but wait touches what the C library keeps at the top of
// every thread's stack (the thread's record and its thread-local data) and little else.
int g_idle_pipe[2];

void *wait_idle(void *) {
    char byte;
    ssize_t ignored = read(g_idle_pipe[0], &byte, 1);
    (void)ignored;
    return nullptr;
}

size_t idle_stack_touched() {
    pthread_t idle;
    if (pipe(g_idle_pipe) != 0 || pthread_create(&idle, nullptr, wait_idle, nullptr) != 0) return 0;
    wait_real(20);
    size_t reserved;
    size_t touched = stack_touched(idle, &reserved);
    ssize_t ignored = write(g_idle_pipe[1], "x", 1);
    (void)ignored;
    pthread_join(idle, nullptr);
    return touched;
}

}  // namespace

extern "C" void *malloc(size_t size) {
    note(__builtin_return_address(0), size);
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size) {
    note(__builtin_return_address(0), count * size);
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *block, size_t size) {
    note(__builtin_return_address(0), size);
    return __libc_realloc(block, size);
}

int main() {
    dl_iterate_phdr(find_library, nullptr);
    if (!g_library_start) {
        fprintf(stderr, "tavlo-memory: libtavlo is not loaded\n");
        return 1;
    }
    g_counting = true;
    tavlo_init();
    tavlo_display_updating_line("Upgrading, please wait");
    key_get_keypressed();                           // starts the reader
    devsim::press_at(devsim::now_us() + 10000, 5);  // the digit "5"
    usleep(20000);
    devsim::short_record_at(devsim::now_us() + 10000, 8);
    usleep(20000);
    while (devsim::other_sleeps_us().empty()) wait_real(1);
    wait_real(50);  // back in its read
    g_counting = false;

    pthread_t reader;
    if (!devsim::reader_thread(&reader)) {
        fprintf(stderr, "tavlo-memory: the keypad reader did not start\n");
        return 1;
    }
    size_t reserved = 0;
    size_t touched = stack_touched(reader, &reserved);
    size_t idle = idle_stack_touched();
    printf("heap blocks taken by the library: %zu\n", g_blocks);
    printf("heap bytes taken by the library: %zu (a dialog %zu, the shadow bitmap %d)\n", g_bytes,
           sizeof(Dlg), TAVLO_LCD_BYTES);
    printf("reader stack reserved: %zu bytes\n", reserved);
    printf("reader stack touched: %zu bytes (a thread that only waits: %zu)\n", touched, idle);
    return 0;
}
