// The library started on the simulated device, with what the measured operations work
// on: the stock user and password form and two pictures.
#pragma once

#include <cstdint>

#include "tavlo.h"

namespace scene {

// Starts the library with a free refresh command (counted by the simulator, not decoded),
// opens the stock user and password form once and closes it with the cancel key. Call it
// once, before anything else below.
void start();

// The template of the user and password form, read back from the dialog that showed it.
DisplayInfo &user_form();

// The shadow bitmap of the user and password form as it was first drawn.
const uint8_t *user_form_picture();

// 1056 bytes of noise, the same in every run.
const uint8_t *random_picture();

}  // namespace scene
