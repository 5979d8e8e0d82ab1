#include "common/live_objects.h"

#include <map>

namespace port {
namespace {

// Ordered by address only so the report is stable within a run; the type
// name is what the reader needs.
std::map<const void*, const char*>& registry() {
    static auto* objects = new std::map<const void*, const char*>; // outlives static destructors
    return *objects;
}

} // namespace

void registerLiveObject(const void* object, const char* typeName) { registry()[object] = typeName; }

void unregisterLiveObject(const void* object) { registry().erase(object); }

std::size_t liveObjectCount() { return registry().size(); }

std::size_t reportLiveObjects(std::FILE* out) {
    for (const auto& [object, typeName] : registry()) std::fprintf(out, "port: live object at exit: %s\n", typeName);
    return registry().size();
}

} // namespace port
