// Sleeping for a fixed time on the host's thread, whatever signals the host receives.
#pragma once

#include <unistd.h>

// Sleeps for the whole time: a sleep that a signal cuts short (a host's timer, SIGCHLD,
// any handler) is taken up again for what is left of it on the monotonic clock.
void pause_fully(useconds_t us);
