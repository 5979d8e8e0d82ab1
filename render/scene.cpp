// The camera is a pure function of the tick count, so the picture does not
// depend on how fast frames come. Every matrix goes to the effect
// transposed: the shaders multiply with the matrix on the left.
#include "render/scene.h"

#include <cmath>

#include "app/globals.h"
#include "model/obj_model.h"
#include "render/effect_names.h"

void setupScene() {
    setupSceneView(GetTickCount());
    drawSceneInstances();
}

void setupSceneView(DWORD ticks) {
    D3DXMatrixPerspectiveFovLH(&projectionMatrix, scene::fieldOfView, 1.0f, scene::nearDistance, scene::farDistance);
    device->SetTransform(D3DTS_PROJECTION, &projectionMatrix);

    // The keys move the plane with no bounds between frames; here, once a
    // frame, it is brought back into the depth range before anything uses
    // or shows it, so no value outside the range ever appears.
    if (focalPlane < scene::nearDistance) focalPlane = scene::nearDistance;
    if (focalPlane > scene::farDistance) focalPlane = scene::farDistance;
    D3DXVECTOR4 distances(scene::nearDistance, focalPlane, scene::farDistance, 1.0f);
    effect->SetVector(parameter::distances, &distances);

    // The tick count is unsigned: past 2^31 ms the angle keeps growing.
    float angle = static_cast<float>(ticks) * scene::cameraAngleRate;
    D3DXVECTOR4 eye(scene::orbitRadius * std::cos(angle), scene::cameraHeight, scene::orbitRadius * std::sin(angle),
                    1.0f);
    D3DXVECTOR4 target(0.0f, scene::targetHeight, 0.0f, 0.0f);
    D3DXVECTOR3 eye3(eye.x, eye.y, eye.z);
    D3DXVECTOR3 target3(target.x, target.y, target.z);
    D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    // Only the effect sees the view; the device's view transform stays unset.
    D3DXMatrixLookAtLH(&viewMatrix, &eye3, &target3, &up);

    // w takes part in the length, so the direction's xyz is just under unit.
    D3DXVECTOR4 direction = target - eye;
    D3DXVec4Normalize(&direction, &direction);
    effect->SetVector(parameter::cameraDirection, &direction);

    D3DXVECTOR4 cameraPosition(eye.x, eye.y, eye.z, 1.0f);
    effect->SetVector(parameter::cameraPosition, &cameraPosition);
    D3DXVECTOR4 lightPosition(0.0f, 4.0f, 4.0f, 1.0f);
    effect->SetVector(parameter::lightPosition, &lightPosition);
}

void drawSceneInstances() {
    for (int i = 0; i < scene::numInstances; ++i) {
        D3DXVECTOR3 position = instancePosition(i);
        drawModelInstance(position.x, position.y, position.z);
    }
}

D3DXVECTOR3 instancePosition(int index) {
    if (index == 0) return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float b = static_cast<float>(index - 1) * scene::instanceAngleStep;
    return D3DXVECTOR3(scene::instanceRadius * std::cos(b), 0.0f, scene::instanceRadius * std::sin(b));
}

void drawModelInstance(float x, float y, float z) {
    D3DXMatrixTranslation(&worldMatrix, x, y, z);
    device->SetTransform(D3DTS_WORLD, &worldMatrix);

    D3DXMATRIX worldViewProjection;
    D3DXMatrixMultiply(&worldViewProjection, &worldMatrix, &viewMatrix);
    D3DXMatrixMultiply(&worldViewProjection, &worldViewProjection, &projectionMatrix);
    D3DXMatrixTranspose(&worldViewProjection, &worldViewProjection);
    effect->SetMatrix(parameter::matWVP, &worldViewProjection);

    // Bound even when the file could not be loaded: a null texture is allowed.
    effect->SetTexture(parameter::diffuseTexture, diffuseTexture);

    D3DXMATRIX world;
    D3DXMatrixTranspose(&world, &worldMatrix);
    effect->SetMatrix(parameter::matWV, &world);

    UINT passes = 0;
    effect->Begin(&passes, 0);
    for (UINT pass = 0; pass < passes; ++pass) {
        effect->Pass(pass);
        model->draw(device);
    }
    effect->End();
}
