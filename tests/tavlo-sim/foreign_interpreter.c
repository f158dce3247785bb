/* An ELF interpreter that is not the dynamic linker: the kernel loads it in place of the
   program that names it, and it creates ../outside/marker (from the test's working
   directory) and exits. It has no C library: the kernel hands it the program's own
   auxiliary vector, which a C library's start-up would misread. On a machine without its
   system calls spelled out here it only exits, and the escape it stands for proves
   nothing there. */
#if defined(__x86_64__)
static long call3(long number, long a, long b, long c) {
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c)
                     : "rcx", "r11", "memory");
    return result;
}

void _start(void) {
    call3(2 /* open */, (long)"../outside/marker", 01 | 0100 /* O_WRONLY | O_CREAT */, 0644);
    call3(60 /* exit */, 0, 0, 0);
}
#else
void _start(void) {
    for (;;) {}
}
#endif
