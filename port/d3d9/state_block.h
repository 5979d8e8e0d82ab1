// IDirect3DStateBlock9: a chosen set of device states with their values.
// CreateStateBlock chooses all, the pixel or the vertex states and captures
// them at once; between BeginStateBlock and EndStateBlock the device's
// setters write into the block being recorded instead of the device, and
// the block holds exactly what was set. Capture reads the chosen states
// from the device again, Apply hands them back through the device's own
// setters, so applying a block is the same as making those calls.
#pragma once

#include <d3d9.h>

#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <optional>

#include "common/com_object.h"
#include "d3d9/device.h"

namespace port::d3d9 {

class StateBlock final : public ComObject<IDirect3DStateBlock9> {
public:
    StateBlock(std::shared_ptr<DeviceCore> core, Device* device);
    ~StateBlock() override;

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE Capture() override;
    HRESULT STDMETHODCALLTYPE Apply() override;

    // Chooses the states of a D3DSTATEBLOCKTYPE (lights: those set so far).
    void choose(D3DSTATEBLOCKTYPE type);

    // Recording: the state is chosen and takes the value.
    void setRenderState(DWORD state, DWORD value);
    void setSamplerState(DWORD sampler, DWORD type, DWORD value);
    void setStageState(DWORD stage, DWORD type, DWORD value);
    void setTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    void setTransform(DWORD state, const D3DMATRIX& matrix);
    void setViewport(const D3DVIEWPORT9& viewport);
    void setScissorRect(const RECT& rect);
    void setMaterial(const D3DMATERIAL9& material);
    void setLight(DWORD index, const D3DLIGHT9& light);
    void setLightEnable(DWORD index, bool enable);
    void setStream(IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    void setIndices(IDirect3DIndexBuffer9* indices);
    // `fvf` non-zero: SetFVF(fvf), which stands for `declaration`.
    void setDeclaration(IDirect3DVertexDeclaration9* declaration, DWORD fvf);

private:
    template <class T>
    static void hold(T*& slot, T* object) {
        if (object) object->AddRef();
        if (slot) slot->Release();
        slot = object;
    }

    std::shared_ptr<DeviceCore> m_core;
    Device* m_device; // not held: a block does not keep its device alive

    std::bitset<kRenderStateCount> m_renderStateChosen;
    std::array<DWORD, kRenderStateCount> m_renderStates{};
    std::array<std::bitset<kSamplerStateCount>, kMaxSamplers> m_samplerChosen;
    std::array<std::array<DWORD, kSamplerStateCount>, kMaxSamplers> m_samplerStates{};
    std::array<std::bitset<kStageStateCount>, kMaxTextureStages> m_stageChosen;
    std::array<std::array<DWORD, kStageStateCount>, kMaxTextureStages> m_stageStates{};
    std::bitset<kMaxSamplers> m_textureChosen;
    std::array<IDirect3DBaseTexture9*, kMaxSamplers> m_textures{}; // one reference each
    std::map<DWORD, D3DMATRIX> m_transforms;
    std::optional<D3DVIEWPORT9> m_viewport;
    std::optional<RECT> m_scissor;
    std::optional<D3DMATERIAL9> m_material;
    struct LightState {
        std::optional<D3DLIGHT9> light;
        std::optional<bool> enabled;
    };
    std::map<DWORD, LightState> m_lights;
    bool m_streamChosen = false;
    IDirect3DVertexBuffer9* m_stream = nullptr; // one reference
    UINT m_streamOffset = 0, m_streamStride = 0;
    bool m_indicesChosen = false;
    IDirect3DIndexBuffer9* m_indices = nullptr; // one reference
    bool m_declarationChosen = false;
    IDirect3DVertexDeclaration9* m_declaration = nullptr; // one reference
    DWORD m_fvf = 0;
};

} // namespace port::d3d9
