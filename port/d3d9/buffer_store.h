// The storage behind a vertex or an index buffer: a system copy that Lock
// hands out (so a managed buffer reads back what was written) and a GL
// buffer that the outermost Unlock brings up to date, from the first to the
// last byte written since the last upload.
#pragma once

#include <d3d9.h>

#include <vector>

#include "d3d9/gl_objects.h"

namespace port::d3d9 {

class BufferStore {
public:
    // The system copy, zeroed; throws std::bad_alloc as vector does.
    void allocate(UINT length) { m_memory.assign(length, 0); }
    // The GL buffer of the same size; the owner's context must be current.
    void createGl(const char* call);

    // Lock's checks and its pointer into the system copy; a lock that may
    // write widens the range the next upload sends.
    HRESULT lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags);
    // Ends one lock (`what` names the buffer in the rejection); *outermost
    // says whether it was the last one open, after which upload() is due.
    HRESULT unlock(const char* what, bool* outermost);
    // Sends the written range to GL; true when there was one. The owner's
    // context must be current.
    bool upload();

    GLuint glName() const { return m_buffer.get(); }
    bool locked() const { return m_lockDepth > 0; }
    const unsigned char* data() const { return m_memory.data(); }

private:
    GlBuffer m_buffer;
    std::vector<unsigned char> m_memory;
    int m_lockDepth = 0;
    bool m_dirty = false;
    UINT m_dirtyBegin = 0, m_dirtyEnd = 0;
};

} // namespace port::d3d9
