// The reader on inputs that are not plain files standing still: a file
// rewritten while it is read, a pipe, an endless device, a file with more
// lines than a 32-bit count holds, names with control bytes in them.
#include "model_fixture.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace {

using ::testing::HasSubstr;

class HostileInput : public ModelFiles {
protected:
    void TearDown() override {
        setObjReadOptions({});
        ModelFiles::TearDown();
    }

    std::string fifo(const std::string& name) {
        std::string path = m_dir + "/" + name;
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }

    // Loads path with standard error captured.
    int load(ObjModel& m, const std::string& path, std::string& err) {
        ::testing::internal::CaptureStderr();
        int status = m.load(path.c_str());
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }
};

// The library is a FIFO, so the first pass waits at the mtllib line while
// the file is rewritten behind it: the first pass counts the comment it
// had already read, the second pass meets vertex and face lines in its
// place. They must not be written beyond the arrays the first one sized.
TEST_F(HostileInput, FileRewrittenBetweenThePassesFailsTheLoad) {
    const std::string before = "mtllib lib.fifo\n#" + std::string(400, '-') + "\nv 0 0 0\n";
    std::string after = "mtllib lib.fifo\n";
    while (after.size() < before.size() + 200) after += "v 1 2 3\nf 1 1 1\n";
    const std::string path = write("m.obj", before);
    const std::string lib = fifo("lib.fifo");
    std::thread rewriter([&] {
        std::ofstream library(lib); // opens once the reader has opened it
        std::ofstream(path, std::ios::binary | std::ios::trunc) << after;
        library << "newmtl red\n";
    });
    ObjModel m;
    std::string err;
    const int status = load(m, path, err);
    rewriter.join();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(err, path + ": changed while it was read\n");
    EXPECT_EQ(m.numPositions, 0u);
    EXPECT_TRUE(m.positions.empty());
}

// The library's two passes, with the file rewritten in place between and
// during them, over and over: lines of colours become newmtl lines of the
// same length. The table must never get more records than it was given;
// a library read with more newmtl lines than were counted fails (errno 0).
TEST_F(HostileInput, LibraryRewrittenWhileReadNeverOverfillsItsTable) {
    std::string colours, names;
    for (int i = 0; i < 2000; ++i) {
        colours += "Kd 1 1 1\n";
        names += "newmtl x\n";
    }
    const std::string lib = write("lib.mtl", colours);
    std::atomic<bool> done{false};
    std::thread rewriter([&] {
        const int fd = open(lib.c_str(), O_WRONLY);
        for (int k = 0; !done; ++k) {
            const std::string& text = k % 2 ? names : colours;
            if (pwrite(fd, text.data(), text.size(), 0) < 0) break;
        }
        close(fd);
    });
    int changed = 0, read = 0;
    for (int k = 0; k < 3000 && changed < 20; ++k) {
        ObjModel m;
        m.objPath = m_dir + "/m.obj";
        errno = -1;
        if (m.readMaterialLibrary("lib.mtl")) {
            ++read;
            ASSERT_TRUE(m.materials.has_value());
            EXPECT_EQ(m.numMaterials, m.materials->size());
        } else {
            ++changed;
            EXPECT_EQ(errno, 0);
            EXPECT_FALSE(m.materials.has_value());
        }
    }
    done = true;
    rewriter.join();
    std::printf("read %d, changed while read %d\n", read, changed);
}

// Reading a model from a FIFO gives the model of the same text in a file,
// and a bad index on it is reported at its line.
TEST_F(HostileInput, ModelFromAFifoIsReadWhole) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "v " + std::to_string(i) + " 1 2\n";
    for (int i = 1; i + 2 <= 20000; i += 3)
        text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    const std::string file = write("m.obj", text);
    ObjModel expected;
    ASSERT_EQ(expected.load(file.c_str()), 0);

    struct Case {
        std::string text;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {text, 0, ""},
        {"v 0 0 0\n\nf 1 2 1\n", -1, ":3: face index 2 out of range\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        const std::string path = fifo("in.fifo");
        std::thread writer([&] { std::ofstream(path, std::ios::binary) << c.text; });
        ObjModel m;
        std::string err;
        const int status = load(m, path, err);
        writer.join();
        std::remove(path.c_str());
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err, c.message.empty() ? "" : path + c.message);
        if (c.status == 0) {
            m.objPath = expected.objPath;
            expectSameModel(m, expected);
        }
    }
}

// A model or a library past the limit is refused, whether a file or an
// endless device; one of exactly the limit is read.
TEST_F(HostileInput, InputsPastTheSizeLimitAreRefused) {
    constexpr uint64_t kLimit = 4096;
    setObjReadOptions({.threads = 1, .maxInputBytes = kLimit});
    const std::string line = "v 1 2 3\n";
    std::string atLimit;
    while (atLimit.size() + line.size() <= kLimit) atLimit += line;
    atLimit += std::string(kLimit - atLimit.size(), '\n');
    ObjModel fits;
    ASSERT_EQ(fits.load(write("fits.obj", atLimit).c_str()), 0);
    EXPECT_EQ(fits.numPositions, kLimit / line.size());

    for (const std::string& path : {write("big.obj", atLimit + "\n"), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        ObjModel m;
        std::string err;
        EXPECT_EQ(load(m, path, err), -1);
        EXPECT_EQ(err, path + ": cannot read: larger than 4096 bytes\n");
        EXPECT_EQ(m.groups, nullptr);
    }

    ASSERT_EQ(symlink("/dev/zero", (m_dir + "/zero.mtl").c_str()), 0);
    const std::string obj = write("m.obj", "v 1 2 3\nmtllib zero.mtl\n");
    EXPECT_EXIT(
        {
            setObjReadOptions({.threads = 1, .maxInputBytes = kLimit});
            ObjModel m;
            m.load(obj.c_str());
        },
        ::testing::ExitedWithCode(1),
        HasSubstr(obj + ":2: material library '" + m_dir + "/zero.mtl' is larger than 4096 bytes"));
}

// Line numbers in messages count past 2^31: a bad index after 2^31 blank
// lines is reported at its own line.
TEST_F(HostileInput, LineNumbersCountPastTwoToThe31) {
    setObjReadOptions({.threads = 1});
    const std::string path = m_dir + "/tall.obj";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("v 0 0 0\n", f);
        const std::string blank(1 << 20, '\n');
        for (int k = 0; k < 2048; ++k) std::fwrite(blank.data(), 1, blank.size(), f);
        std::fputs("f 1 1 2\n", f);
        std::fclose(f);
    }
    ObjModel m;
    std::string err;
    EXPECT_EQ(load(m, path, err), -1);
    EXPECT_EQ(err, path + ":2147483650: face index 2 out of range\n");
    std::remove(path.c_str());
}

// Names taken from the file go out with their control bytes escaped, so
// that a message stays one line.
TEST_F(HostileInput, NamesInMessagesAreEscaped) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"v\x1b[2J 1 2\n", ":1: unknown vertex keyword 'v\\x1b[2J'"},
        {"vq\\\x7f 1 2\n", ":1: unknown vertex keyword 'vq\\\\\\x7f'"},
        {"mtllib a\x01\x1f"
         "b.mtl\n",
         ":1: cannot open material library '" + m_dir + "/a\\x01\\x1fb.mtl'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string path = write("names.obj", c.text);
        EXPECT_EXIT(
            {
                ObjModel m;
                m.load(path.c_str());
            },
            ::testing::ExitedWithCode(1), HasSubstr(path + c.message));
    }
}

} // namespace
