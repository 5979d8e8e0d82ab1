// The polygon model read from one Wavefront OBJ file: vertex data, triangles,
// named groups, materials and, once built, the vertex buffer made from them.
//
// The reader is a two-pass reader: the first pass only counts, so that every
// array is allocated once at its exact size, and the second pass fills. Both
// passes read the file as a stream of whitespace-separated tokens with the
// rules of the C library's "%s", "%d", "%f" and fgets (see text_stream.h),
// so that a file gives the same model, bit for bit, as those functions
// would read from it.
#pragma once

#include "platform/d3d.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TextStream;
struct ReadPlan;

// Memory for a ModelAllocator: `bytes` of zeros, or null. A large block is
// mapped from the kernel on its own, so that it is fresh pages whatever the
// heap has been through: a heap that has held and given back large blocks
// serves the next ones from memory it must clear first, on one thread,
// before the reading can fault it in on several. A small one comes from
// calloc.
void* takeModelMemory(size_t bytes);

// Gives back what takeModelMemory took, given the same size. A large
// block's pages are let go of on several threads first, where the options
// allow them: the kernel takes them back one 4 KB page at a time, and for
// the 144 MB of a model of two million triangles that took 13 ms on one
// thread.
void freeModelMemory(void* p, size_t bytes);

// The allocator of the model's arrays. A large array is sized before the
// element pass fills it, and std::allocator would write every element's
// zero into pages the kernel has just cleared: here the memory comes from
// takeModelMemory, and an element made without a value is left as its
// memory holds it. So an array grown by resize or sized at construction
// reads as zeros, as with std::allocator, but one shrunk and grown again
// within its capacity keeps what it held.
template <class T>
struct ModelAllocator {
    using value_type = T;
    ModelAllocator() = default;
    template <class U>
    ModelAllocator(const ModelAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        if (void* p = takeModelMemory(n * sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t n) { freeModelMemory(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const ModelAllocator&, const ModelAllocator&) { return true; }
};

template <class T>
using ModelArray = std::vector<T, ModelAllocator<T>>;

struct Vec3 {
    float x, y, z;
};

struct TexCoord2 {
    float u, v;
};

float vec3Dot(const Vec3& a, const Vec3& b);
Vec3 vec3Sub(const Vec3& a, const Vec3& b);
void vec3Add(Vec3& a, const Vec3& b);
Vec3 vec3Cross(const Vec3& a, const Vec3& b);
void vec3Scale(Vec3& v, float s);
void vec3Normalize(Vec3& v);

// Build flags of buildVertexBuffer.
constexpr uint32_t OBJ_DRAW_BY_GROUP = 1;
constexpr uint32_t OBJ_MATERIAL_COLOR = 2;
constexpr uint32_t OBJ_FACE_NORMALS = 4;
constexpr uint32_t OBJ_VERTEX_NORMALS = 8;
constexpr uint32_t OBJ_TEXCOORDS = 16;
constexpr uint32_t OBJ_VX_VECTORS = 32;

// Eleven 32-bit fields. Index slots that a face's form does not give stay 0.
struct ObjTriangle {
    int32_t positionIndex[3];
    int32_t normalIndex[3]; // also indexes vxVectorA and vxVectorB
    int32_t texCoordIndex[3];
    int32_t faceNormalIndex;
    float faceNormalLengthSq;
};
static_assert(sizeof(ObjTriangle) == 44);

// One node of the group list. triangleIndices is sized by the count pass;
// numTriangles says how many of its entries are filled.
struct ObjGroup {
    std::string name;
    uint32_t numTriangles = 0;
    ModelArray<int32_t> triangleIndices;
    int32_t materialIndex = 0;
    std::unique_ptr<ObjGroup> next;
};

struct ObjMaterial {
    std::string name;
    D3DMATERIAL9 material; // handed to SetMaterial as it stands
};

class ObjModel {
public:
    ObjModel();
    ~ObjModel();
    ObjModel(const ObjModel&) = delete;
    ObjModel& operator=(const ObjModel&) = delete;

    // 0 after a complete read. -1 when the file cannot be opened (the model
    // is unchanged), or cannot be read to its end (an I/O error, more than
    // ObjReadOptions::maxInputBytes), or changed while it was read, or
    // when a face index lies outside its array (the model is then left
    // empty); either way one line on standard error says why. A pipe or
    // other input that cannot be read twice is read into memory first.
    int32_t load(const char* path);
    void release();

    ObjGroup* findGroup(std::string_view name);
    ObjGroup* addGroup(std::string_view name);

    void countElements(TextStream& file);
    // False when a face index lies outside its array, or when the file
    // holds more than was counted (it changed); one line says why.
    bool readElements(TextStream& file);

    // False when the library cannot be opened or read (errno says why), or
    // when it changed while it was read (errno 0).
    bool readMaterialLibrary(const char* name);
    uint32_t findMaterial(std::string_view name) const;

    void computeFaceNormals();
    void computeVertexNormals();
    void normalizeSize();

    void buildVertexBuffer(IDirect3DDevice9* device, uint32_t flags);
    void draw(IDirect3DDevice9* device);

    // Arrays "or null" are optionals: an array that exists may still be empty.
    std::string objPath;
    std::optional<std::string> mtlLibName;
    uint32_t numPositions = 0;
    ModelArray<Vec3> positions;
    uint32_t numNormals = 0;
    std::optional<ModelArray<Vec3>> normals;
    uint32_t numVx = 0;
    std::optional<ModelArray<Vec3>> vxVectorA;
    std::optional<ModelArray<Vec3>> vxVectorB;
    uint32_t numTexCoords = 0;
    std::optional<ModelArray<TexCoord2>> texCoords;
    uint32_t numFaceNormals = 0;
    std::optional<ModelArray<Vec3>> faceNormals;
    uint32_t numTriangles = 0;
    ModelArray<ObjTriangle> triangles;
    uint32_t numMaterials = 0;
    std::optional<std::vector<ObjMaterial>> materials;
    uint32_t numGroups = 0;
    std::unique_ptr<ObjGroup> groups; // newest first; "default" is last
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    uint32_t fvf = 0;
    uint32_t vertexStride = 0;
    uint32_t buildFlags = 0;

private:
    void clearContents();
    void releaseGroups();

    // Checkpoints from the count pass for the element pass; none for a
    // file read in one piece.
    std::unique_ptr<ReadPlan> m_readPlan;
    // The byte of the file where the count pass's text ended.
    uint64_t m_countedEnd = UINT64_MAX;
};

// How load may share a large file out among threads: at most `threads` at
// once (0: one per processor the process may run on), in pieces of at
// least minPieceBytes. The model is the same, bit for bit, whatever the
// numbers. Set them before loading; they hold for every model of the
// process.
//
// No model or library is read past maxInputBytes: an endless input
// (/dev/zero) is refused instead of read forever. fastPaths off reads
// every line by the general rules alone, for holding them to the same
// model as the plain shapes taken in one sweep. hugePages asks the kernel
// for 2 MB pages for the large arrays; off by default: on the build
// machine, a virtual machine, the kernel took far longer to hand a fresh
// process huge pages than small ones, and a first load twice as long.
struct ObjReadOptions {
    unsigned threads = 0;
    uint64_t minPieceBytes = uint64_t{4} << 20;
    uint64_t maxInputBytes = uint64_t{4} << 30;
    bool fastPaths = true;
    bool hugePages = false;
};
void setObjReadOptions(const ObjReadOptions& options);

// Everything up to and including the last '/'; empty without one.
std::string directoryOf(std::string_view path);
