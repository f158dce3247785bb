// What the lifecycle and the facade need of the modal loop besides the public header.
#pragma once

// Ends a waiting tavlo_open_display_info of another thread and returns once that call has
// masked and wiped its passwords, so that what tavlo_deinit frees next is no longer in
// use. Called on the waiting thread itself (from the host's logger, say), it only asks
// the form to end at its next pass. Without a waiting call it returns at once.
void end_waiting_call();

// The last waiting call of this thread ended because tavlo_deinit asked it to.
bool waiting_call_ended_by_deinit();
