// The two ways the program stops: a start-up failure told to the user, and
// the teardown every run that got going ends with.
#pragma once

// Shows `text` (a general one when null) in a warning box, gives back
// everything created so far and ends the process with status 1.
[[noreturn]] void fatalError(const char* text);

// Gives back every object that exists, the ones made from the device before
// the device, and the device before the Direct3D object.
void releaseAll();
