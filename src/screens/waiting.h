// What the lifecycle and the facade need of the modal loop besides the public header.
#pragma once

#include "tavlo.h"

// Ends a waiting tavlo_open_display_info of another thread and returns once that call has
// masked and wiped its passwords, or once it has made no pass for a second (its thread
// was cancelled or jumped out of it). Called on the waiting thread itself (from the
// host's logger, say), it only asks the form to end at its next pass. Without a waiting
// call it returns at once.
void end_waiting_call();

// The last waiting call of this thread ended because tavlo_deinit asked it to.
bool waiting_call_ended_by_deinit();
// The last waiting call of this thread was refused: another thread's form was waiting.
bool waiting_call_refused();

// Every password line drawn masked and wiped, or only those that still hold something
// (for a tear-down after a form that could not end itself).
enum class Concealed { Every, Holding };
void conceal_passwords(Dlg *dlg, Concealed which);
