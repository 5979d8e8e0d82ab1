// dof-objinfo, the real binary, on files written for the test.
#include "model_fixture.h"

#include <gmock/gmock.h>

#include <sys/wait.h>

#include <cstdio>

namespace {

using ::testing::HasSubstr;

struct ToolRun {
    int status;
    std::string out, err;
};

class ObjInfo : public ModelFiles {
protected:
    // With pipeFrom, the tool's standard input is that file through a pipe.
    ToolRun run(const std::string& args, const std::string& pipeFrom = "") {
        std::string errPath = m_dir + "/stderr.txt";
        std::string command = std::string(DOF_BINARY_DIR) + "/bin/dof-objinfo " + args + " 2>" + errPath;
        if (!pipeFrom.empty()) command = "cat '" + pipeFrom + "' | " + command;
        FILE* pipe = popen(command.c_str(), "r");
        ToolRun r{};
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) r.out.append(chunk, n);
        int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(errPath);
        r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return r;
    }
};

TEST_F(ObjInfo, PrintsTheWholeModelAsJson) {
    std::string path = write("tri.obj", "v 0 0 0\nv 2 0 0\nv 0 2 0.1\nvt 0.5 1e-3\ng \"q\"\xe9\nf 1/1 2/1 3/1\n");
    ToolRun r = run(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // (2, 0, 0) x (0, 2, 0.1) = (0, -0.2, 4): squared length 16.04.
    EXPECT_EQ(r.out,
              "{\"load\": 0,\n"
              " \"objPath\": \"" +
                  path +
                  "\", \"mtlLibName\": null,\n"
                  " \"positions\": [[0,0,0],[2,0,0],[0,2,0.100000001]],\n"
                  " \"normals\": [[0,-0.049937617,0.998752356],[0,-0.049937617,0.998752356],"
                  "[0,-0.049937617,0.998752356]],\n"
                  " \"texCoords\": [[0.5,0.00100000005]],\n"
                  " \"vxVectorA\": null, \"vxVectorB\": null,\n"
                  " \"faceNormals\": [[0,-0.049937617,0.998752356]],\n"
                  " \"triangles\": [{\"position\": [0,1,2], \"normal\": [0,1,2], \"texCoord\": [0,0,0], "
                  "\"faceNormal\": 0, \"faceNormalLengthSq\": 16.0400009}],\n"
                  " \"groups\": [{\"name\": \" \\\"q\\\"\\u00e9\", \"materialIndex\": 0, \"triangles\": [0]},"
                  "{\"name\": \"default\", \"materialIndex\": 0, \"triangles\": []}],\n"
                  " \"materials\": null}\n");
}

TEST_F(ObjInfo, NormalizesAndPrintsMaterials) {
    write("m.mtl", "newmtl shiny\nKd 1 0.5 0\nNs 500\n");
    std::string path = write("m.obj", "mtllib m.mtl\nv -1 -2 -3\nv 3 2 1\nusemtl shiny\n");
    ToolRun r = run("--normalize " + path);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("\"positions\": [[-5,-5,-5],[5,5,5]],\n"));
    EXPECT_THAT(r.out, HasSubstr("\"mtlLibName\": \"m.mtl\""));
    EXPECT_THAT(r.out, HasSubstr("{\"name\": \"shiny\", \"diffuse\": [1,0.5,0,1], \"ambient\": "
                                 "[0.200000003,0.200000003,0.200000003,1], \"specular\": [0,0,0,1], "
                                 "\"emissive\": [0,0,0,0], \"power\": 64}"));
    EXPECT_THAT(r.out, HasSubstr("\"groups\": [{\"name\": \"default\", \"materialIndex\": 1, \"triangles\": []}]"));
}

// A pipe cannot be read twice: the model is read into memory first, and
// comes out as from the file itself.
TEST_F(ObjInfo, ReadsAModelFromAPipe) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "v " + std::to_string(i) + ".5 -1 2\nvt 0.25 " + std::to_string(i) + "\n";
    for (int i = 1; i + 2 <= 3000; i += 2)
        text += "f " + std::to_string(i) + "/1 " + std::to_string(i + 1) + "/2 " + std::to_string(i + 2) + "/3\n";
    const std::string path = write("piped.obj", text);
    ToolRun fromFile = run(path);
    ToolRun fromPipe = run("/dev/stdin", path);
    ASSERT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromPipe.status, 0);
    EXPECT_EQ(fromPipe.err, "");
    const std::string quoted = "\"" + path + "\"";
    std::string expected = fromFile.out;
    expected.replace(expected.find(quoted), quoted.size(), "\"/dev/stdin\"");
    EXPECT_EQ(fromPipe.out, expected);

    const std::string bad = write("bad.obj", "v 0 0 0\n\nf 1 1 2\n");
    ToolRun refused = run("/dev/stdin", bad);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "/dev/stdin:3: face index 2 out of range\n");
}

TEST_F(ObjInfo, ExitStatusFollowsTheReader) {
    struct Case {
        const char* text;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"v 0 0 0\nf 1 2 3\n", 2, ":2: face index 2 out of range\n"},
        {"vp 1 2\n", 1, ":1: unknown vertex keyword 'vp'\n"},
        {"mtllib none.mtl\n", 1, ":1: cannot open material library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = write("x.obj", c.text);
        ToolRun r = run(path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err, HasSubstr(path + c.says));
        if (c.status == 2) {
            EXPECT_THAT(r.out, HasSubstr("{\"load\": -1,\n \"objPath\": \"\""));
        }
    }
    ToolRun missing = run(m_dir + "/absent.obj");
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("absent.obj: cannot open: No such file or directory"));
    EXPECT_EQ(run("").status, 2);
}

} // namespace
