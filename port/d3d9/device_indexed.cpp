// Index buffers and indexed draws. DrawIndexedPrimitive reads the bound
// index buffer with the base vertex Direct3D adds to every index;
// DrawIndexedPrimitiveUP streams vertices and indices from user memory
// through ring buffers, as DrawPrimitiveUP does, and leaves stream 0 and
// the indices unset afterwards.
#include <algorithm>

#include "d3d9/device.h"
#include "d3d9/enum_tables.h"
#include "d3d9/index_buffer.h"
#include "d3d9/log.h"
#include "d3d9/state_block.h"
#include "d3d9/vertex_buffer.h"
#include "d3d9/vertex_declaration.h"

namespace port::d3d9 {

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) {
    if (!indexBuffer) return logRejected("CreateIndexBuffer: null buffer pointer"), D3DERR_INVALIDCALL;
    m_core->bind();
    *indexBuffer = nullptr;
    if (sharedHandle) return logRejected("CreateIndexBuffer: shared handles"), D3DERR_INVALIDCALL;
    IndexBuffer* ib = nullptr;
    HRESULT hr = IndexBuffer::create(m_core, length, usage, format, pool, &ib);
    if (SUCCEEDED(hr)) *indexBuffer = ib;
    return hr;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexData) {
    IndexBuffer* ib = nullptr;
    if (indexData) {
        ib = dynamic_cast<IndexBuffer*>(indexData);
        if (!ib) return logRejected("SetIndices: not an index buffer of this device"), D3DERR_INVALIDCALL;
    }
    if (m_recording) return m_recording->setIndices(ib), D3D_OK;
    bindIndices(ib);
    return D3D_OK;
}

void Device::bindIndices(IndexBuffer* ib) {
    if (ib == m_indices) return;
    // An internal reference, as for the stream source.
    if (ib) ib->addInternalRef();
    if (IndexBuffer* old = std::exchange(m_indices, ib)) old->releaseInternalRef();
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indexData) {
    if (!indexData) return logRejected("GetIndices: null buffer pointer"), D3DERR_INVALIDCALL;
    *indexData = m_indices;
    if (m_indices) m_indices->AddRef();
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                     UINT startIndex, UINT primitiveCount) {
    const char* call = "DrawIndexedPrimitive";
    if (!glPrimitive(type).valid) return logRejected("%s: primitive type %d", call, type), D3DERR_INVALIDCALL;
    if (!m_indices) return logRejected("%s: no index buffer", call), D3DERR_INVALIDCALL;
    if (!m_stream) return logRejected("%s: no vertex buffer on stream 0", call), D3DERR_INVALIDCALL;
    if (!m_declaration) return logRejected("%s: no vertex format", call), D3DERR_INVALIDCALL;
    if (m_stream->locked() || m_indices->locked())
        return logRejected("%s: a buffer is locked", call), D3DERR_INVALIDCALL;
    if (m_streamStride != 0 && m_streamStride < m_fvfSize)
        return logRejected("%s: stride %u below the format's %u bytes", call, m_streamStride, m_fvfSize),
               D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    uint64_t indices = verticesFor(type, primitiveCount);
    if ((uint64_t(startIndex) + indices) * m_indices->indexSize() > m_indices->size())
        return logRejected("%s: %llu indices from %u read past the index buffer", call,
                           static_cast<unsigned long long>(indices), startIndex),
               D3DERR_INVALIDCALL;
    // Every index, moved by the base vertex, must name a vertex in the
    // buffer: GL reading past a buffer is undefined, so a bad index is
    // refused here instead of reaching the driver.
    int64_t lowest = int64_t(baseVertexIndex);
    int64_t highest = lowest + m_indices->maxIndex(startIndex, static_cast<UINT>(indices));
    if (lowest < 0 && m_streamStride != 0)
        return logRejected("%s: base vertex %d below the buffer", call, baseVertexIndex), D3DERR_INVALIDCALL;
    if (uint64_t(m_streamOffset) + uint64_t(std::max<int64_t>(highest, 0)) * m_streamStride + m_fvfSize >
        m_stream->size())
        return logRejected("%s: index %lld reads past the vertex buffer's %u bytes", call,
                           static_cast<long long>(highest), m_stream->size()),
               D3DERR_INVALIDCALL;
    (void)minVertexIndex;
    (void)numVertices;
    DrawIndices drawIndices{m_indices->glName(), m_indices->glType(), size_t(startIndex) * m_indices->indexSize(),
                            baseVertexIndex};
    return draw(type, primitiveCount, m_stream->glName(), m_streamOffset, m_streamStride, 0, call, &drawIndices);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT stride) {
    const char* call = "DrawIndexedPrimitiveUP";
    if (!glPrimitive(type).valid) return logRejected("%s: primitive type %d", call, type), D3DERR_INVALIDCALL;
    if (!indexData || !vertexData) return logRejected("%s: null indices or vertices", call), D3DERR_INVALIDCALL;
    if (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32)
        return logRejected("%s: index format %d", call, indexFormat), D3DERR_INVALIDCALL;
    if (stride == 0) return logRejected("%s: stride 0", call), D3DERR_INVALIDCALL;
    if (!m_declaration) return logRejected("%s: no vertex format", call), D3DERR_INVALIDCALL;
    if (stride < m_fvfSize)
        return logRejected("%s: stride %u below the format's %u bytes", call, stride, m_fvfSize), D3DERR_INVALIDCALL;
    // As after DrawPrimitiveUP, stream 0 and the indices are unset.
    bindStream(nullptr);
    bindIndices(nullptr);
    m_streamOffset = m_streamStride = 0;
    if (primitiveCount == 0 || numVertices == 0) return D3D_OK;

    const UINT indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    const UINT indexCount = verticesFor(type, primitiveCount);
    auto indexBytes = static_cast<GLsizeiptr>(uint64_t(indexCount) * indexSize);
    // Indices count from the start of the vertex data; the range they
    // promise to use is copied, and an index beyond it refused.
    UINT highest = maxIndexOf(indexData, indexSize, indexCount);
    if (uint64_t(highest) >= uint64_t(minVertexIndex) + numVertices)
        return logRejected("%s: index %u beyond the %u vertices from %u", call, highest, numVertices, minVertexIndex),
               D3DERR_INVALIDCALL;
    auto vertexBytes = static_cast<GLsizeiptr>((uint64_t(minVertexIndex) + numVertices) * stride);
    GLsizeiptr first = streamUserVertices(vertexData, vertexBytes, stride);

    if (indexBytes > m_upIndexBufferSize || !m_upIndexBuffer) {
        m_upIndexBufferSize = std::max<GLsizeiptr>(m_upIndexBufferSize, 1 << 16);
        while (m_upIndexBufferSize < indexBytes) m_upIndexBufferSize *= 2;
        m_upIndexBuffer = GlBuffer::create();
        glNamedBufferData(m_upIndexBuffer.get(), m_upIndexBufferSize, nullptr, GL_STREAM_DRAW);
        m_upIndexBufferHead = 0;
    }
    GLsizeiptr at = (m_upIndexBufferHead + 3) & ~GLsizeiptr(3);
    if (at + indexBytes > m_upIndexBufferSize) {
        glInvalidateBufferData(m_upIndexBuffer.get());
        at = 0;
    }
    glNamedBufferSubData(m_upIndexBuffer.get(), at, indexBytes, indexData);
    m_upIndexBufferHead = at + indexBytes;

    DrawIndices drawIndices{m_upIndexBuffer.get(), indexSize == 4 ? GLenum(GL_UNSIGNED_INT) : GLenum(GL_UNSIGNED_SHORT),
                            size_t(at), static_cast<GLint>(first)};
    return draw(type, primitiveCount, m_upBuffer.get(), 0, stride, 0, call, &drawIndices);
}

} // namespace port::d3d9
