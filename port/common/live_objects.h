// Every COM object the port hands out registers here while it is alive, so
// that at exit the port can name each object a program forgot to release,
// as a debug runtime would. Single-threaded, like the rest of the port.
#pragma once

#include <cstddef>
#include <cstdio>

namespace port {

void registerLiveObject(const void* object, const char* typeName);
void unregisterLiveObject(const void* object);

// Number of objects alive now.
std::size_t liveObjectCount();

// Writes one line per live object ("port: live object at exit: IDirect3DTexture9")
// to `out` and returns how many there were.
std::size_t reportLiveObjects(std::FILE* out);

} // namespace port
