// Teardown. releaseAll runs exactly once in a run that reaches it: at the
// end of WinMain, or inside fatalError, never both.
#include "app/shutdown.h"

#include <cstdlib>

#include "app/globals.h"
#include "model/obj_model.h"

void fatalError(const char* text) {
    MessageBoxA(nullptr, text ? text : "Error occured !", "ZUKvsDX9", MB_OK | MB_ICONEXCLAMATION);
    releaseAll();
    std::exit(1);
}

void releaseAll() {
    // Each render target goes before its surface; neither outlives the
    // device that made them.
    releaseIfCreated(backBufferHigh);
    releaseIfCreated(backBufferHighSurface);
    releaseIfCreated(backBufferLow);
    releaseIfCreated(backBufferLowSurface);
    releaseIfCreated(blend1);
    releaseIfCreated(blend1Surface);
    releaseIfCreated(blend2);
    releaseIfCreated(blend2Surface);
    releaseIfCreated(blend3);
    releaseIfCreated(blend3Surface);

    // The model holds its vertex buffer, which must go before the device.
    if (model) {
        model->release();
        delete model;
    }

    releaseIfCreated(effect);
    releaseIfCreated(diffuseTexture);
    releaseIfCreated(overlayFont);
    releaseIfCreated(device);
    releaseIfCreated(d3d);
}
