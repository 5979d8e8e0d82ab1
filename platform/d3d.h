// The program reaches the window system and the graphics device through
// these three headers and nothing else, so every file of it includes this
// one instead of naming them itself.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

// Gives back the one reference a global holds, if the object exists. The
// pointer itself is left as it is: teardown runs once, at the very end.
inline void releaseIfCreated(IUnknown* object) {
    if (object) object->Release();
}
