/*
 * The heap that libtavlo takes for itself: preloaded into a host, it counts every block
 * that is allocated from code inside libtavlo and, when the process ends, prints
 *     library heap: peak <bytes> in <blocks> blocks, live at exit <bytes> in <blocks> blocks
 * to standard error. Blocks that the C library allocates on the library's behalf
 * (popen's stream, the reader thread's stack and thread block) are not counted.
 *
 *     cc -shared -fPIC -O2 -o library_heap.so library_heap.c
 *     LD_PRELOAD=library_heap.so ./host
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);

enum { kMaxBlocks = 64 };

static struct {
    void *block;
    size_t size;
} g_blocks[kMaxBlocks];
static size_t g_live_bytes, g_live_blocks, g_peak_bytes, g_peak_blocks, g_lost;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

static int called_from_library(const void *caller) {
    Dl_info info;
    return dladdr(caller, &info) && info.dli_fname && strstr(info.dli_fname, "libtavlo.so");
}

static void remember(void *block, size_t size) {
    size_t i;
    if (!block) return;
    pthread_mutex_lock(&g_lock);
    for (i = 0; i < kMaxBlocks && g_blocks[i].block; i++) {}
    if (i == kMaxBlocks) {
        g_lost++;
    } else {
        g_blocks[i].block = block;
        g_blocks[i].size = size;
        g_live_bytes += size;
        g_live_blocks++;
        if (g_live_bytes > g_peak_bytes) g_peak_bytes = g_live_bytes;
        if (g_live_blocks > g_peak_blocks) g_peak_blocks = g_live_blocks;
    }
    pthread_mutex_unlock(&g_lock);
}

static void forget(void *block) {
    size_t i;
    if (!block) return;
    pthread_mutex_lock(&g_lock);
    for (i = 0; i < kMaxBlocks; i++) {
        if (g_blocks[i].block != block) continue;
        g_live_bytes -= g_blocks[i].size;
        g_live_blocks--;
        g_blocks[i].block = NULL;
        break;
    }
    pthread_mutex_unlock(&g_lock);
}

void *malloc(size_t size) {
    void *block = __libc_malloc(size);
    if (called_from_library(__builtin_return_address(0))) remember(block, size);
    return block;
}

void *calloc(size_t count, size_t size) {
    void *block = __libc_calloc(count, size);
    if (called_from_library(__builtin_return_address(0))) remember(block, count * size);
    return block;
}

void *realloc(void *block, size_t size) {
    void *moved = __libc_realloc(block, size);
    if (moved && called_from_library(__builtin_return_address(0))) {
        forget(block);
        remember(moved, size);
    }
    return moved;
}

void free(void *block) {
    forget(block);
    __libc_free(block);
}

__attribute__((destructor)) static void report(void) {
    fprintf(stderr, "library heap: peak %zu in %zu blocks, live at exit %zu in %zu blocks%s\n",
            g_peak_bytes, g_peak_blocks, g_live_bytes, g_live_blocks,
            g_lost ? " (more blocks than counted)" : "");
}
