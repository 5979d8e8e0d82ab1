// D3DX9 mesh helpers: the conversions between FVF codes and vertex
// declarations.
#pragma once

#include <d3d9.h>

#define MAX_FVF_DECL_SIZE (MAXD3DDECLLENGTH + 1)

// The declaration of an FVF code, D3DDECL_END() included.
HRESULT WINAPI D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]);
// The FVF code of a declaration; D3DERR_INVALIDCALL when it has none.
HRESULT WINAPI D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* declaration, DWORD* fvf);
