// The FVF and declaration conversions, on the device's own: a program
// converting here gets exactly the layout the device draws SetFVF with.
#include <d3dx9.h>

#include <algorithm>
#include <vector>

#include "d3d9/vertex_declaration.h"

HRESULT WINAPI D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) {
    std::vector<D3DVERTEXELEMENT9> elements;
    if (!declaration || !port::d3d9::declarationFromFvf(fvf, &elements)) return D3DERR_INVALIDCALL;
    std::copy(elements.begin(), elements.end(), declaration);
    return D3D_OK;
}

HRESULT WINAPI D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* declaration, DWORD* fvf) {
    if (!declaration || !fvf) return D3DERR_INVALIDCALL;
    *fvf = port::d3d9::fvfFromDeclaration(declaration);
    return *fvf ? D3D_OK : D3DERR_INVALIDCALL;
}
