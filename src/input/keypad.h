// What the modal loop needs of the keypad reader besides the public header.
#pragma once

// True once the reader has ended (the device could not be opened) or could not be
// started: no key can come any more, so a waiting form must not wait for one.
bool key_reader_ended();
