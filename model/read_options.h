// The reading options of the process, as setObjReadOptions set them.
#pragma once

#include <cstdint>

// The threads that the reader and the normals may use, from the options.
unsigned readThreads();
// The smallest piece of a file worth a thread of its own.
uint64_t minPieceBytes();
// Whether readers take the plain shapes of lines in one sweep (see
// plain_lines.h); off, every line goes through the general rules.
bool fastPaths();
// Whether large arrays ask for huge pages.
bool hugePages();
