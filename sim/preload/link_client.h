// A process's end of the link to the tavlo-sim front end (sim/preload/link.h). It is made when
// the process first needs the front end, made again when the host has closed it after
// all (by a system call the simulator does not see), and made anew in a child after a
// fork; its descriptor is kept out of the host's reach (sim/devices/descriptor_guard.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace devsim {
namespace link_client {

// The link's socket path, whether keys come from the front end's terminal, and whether
// the front end steps the virtual clock (a scenario).
void configure(const char *name, bool interactive, bool stepped);
// Sends one record and returns once the front end has taken it, connecting first when
// needed; one record at a time, whichever thread sends. A front end that has gone ends
// the process at once: nothing is left to show its screens or to type its keys.
void send_and_wait(const void *record, size_t size);
// The same on a connection of its own, without threads or the heap, so that it may run
// in the child of a vfork: for a program that ends right after (a refused command).
void report_and_wait(const void *record, size_t size);
// The clock gate of a stepped run (devsim::set_clock_gate): when the clock stands at the
// front end's limit, says so (Idle) and waits for more time; gives how far it may go.
uint64_t stepped_clock(uint64_t now_us, uint64_t wanted_us);

}  // namespace link_client
}  // namespace devsim
