// The model's arrays: sized without being written, they must still read as
// zeros, as the element pass relies on (a value that does not convert
// keeps what its slot held).
#include "model_arrays.h"
#include "obj_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Sizes small enough to come from reused heap memory and large enough for
// fresh pages, each over memory that was just freed full of ones: by free,
// or as a model array given back on three threads.
TEST(ModelArrays, SizedArraysReadAsZerosOverReusedMemory) {
    setObjReadOptions({.threads = 3});
    struct Case {
        const char* name;
        size_t elements;
    };
    const Case cases[] = {{"a few", 7}, {"a heap block", 5000}, {"fresh pages", size_t{3} << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t bytes = c.elements * sizeof(Vec3);
        for (int way = 0; way < 6; ++way) {
            if (way % 2 == 0) {
                void* dirty = std::malloc(bytes);
                ASSERT_NE(dirty, nullptr);
                std::memset(dirty, 0xFF, bytes);
                std::free(dirty);
            } else {
                ModelArray<Vec3> dirty(c.elements);
                std::memset(dirty.data(), 0xFF, bytes);
            }
            ModelArray<Vec3> array;
            if (way / 2 == 0) array.resize(c.elements);
            if (way / 2 == 1) array = ModelArray<Vec3>(c.elements);
            if (way / 2 == 2) sizeArray(array, c.elements);
            ASSERT_EQ(array.size(), c.elements);
            const std::vector<char> zeros(bytes, 0);
            EXPECT_EQ(std::memcmp(array.data(), zeros.data(), bytes), 0) << "way " << way;
        }
    }
    setObjReadOptions({});
}

} // namespace
