// The OBJ reader's two passes, as functions that read a stretch of the text
// with the state found at its start. Reading a whole file is one call from
// the start to the end; read_pieces.h calls them for stretches of a large
// file on several threads. Neither pass knows about threads: the count
// pass tells a listener what would change the model, the element pass
// writes into the arrays only up to the limits it is given.
#pragma once

#include "count_state.h"
#include "obj_model.h"

#include <cstdint>
#include <string>
#include <vector>

class TextStream;

// What the count pass meets that changes the model beyond its counts.
// Offsets are in the text of the stream read.
class CountListener {
public:
    virtual ~CountListener() = default;
    // A group line; triangles so far are in state.counts.
    virtual void group(const char* name, const CountState& state) = 0;
    virtual void library(const char* name, uint64_t lineOffset) = 0;
    virtual void materialUse(const char* name) = 0;
    // At a statement's start, once the text has reached askAt: true to
    // stop the reading there. It sets askAt again.
    virtual bool reached(TextStream& file, const CountState& state) = 0;
    uint64_t askAt = UINT64_MAX;
};

enum class CountEnd : uint8_t { EndOfText, Stopped, UnknownKeyword };

struct UnknownKeyword {
    std::string keyword;
    uint64_t offset = 0;
};

// The count pass from the stream's position (a statement's start) to the
// end of the text, to an unknown vertex keyword (which ends the program),
// or to where the listener stops it.
CountEnd countStatements(TextStream& file, CountState& state, CountListener& listener, UnknownKeyword& unknown);

// The element pass's state at a point of the file.
struct ElementState {
    ElementCounts counts;
    int64_t indexBase = 0;
    bool inBlock = false;
    uint32_t group = 0;              // the current group, by order of creation
    int32_t material = 0;            // the current material
    std::vector<uint32_t> groupFill; // triangles written per group
    // Per group, the material last given to it in this reading, or kNoMaterial.
    std::vector<int64_t> groupMaterial;
    static constexpr int64_t kNoMaterial = INT64_MIN;
};

// How far a reading may write: the arrays' sizes, or less for a piece.
struct ElementLimits {
    ElementCounts counts;
    std::vector<uint32_t> groupTriangles;
};

struct ElementFault {
    enum class Kind : uint8_t { None, BadIndex, Overfull } kind = Kind::None;
    int32_t index = 0;   // the bad index as read
    uint64_t offset = 0; // where its corner stands in the text
};

// The element pass from the stream's position to stopAt in the text (or the
// end of the text). groups lists the model's groups by order of creation.
// False at a face index outside its array, or when the text holds more
// than the limits allow (the file changed after it was counted).
bool readStatements(ObjModel& model, const std::vector<ObjGroup*>& groups, TextStream& file, uint64_t stopAt,
                    const ElementLimits& limits, ElementState& state, ElementFault& fault);

// The limits of a whole model: its arrays as sized.
ElementLimits arrayLimits(const ObjModel& model, const std::vector<ObjGroup*>& groups);

// The groups by order of creation: the list holds them newest first.
std::vector<ObjGroup*> groupsByCreation(ObjModel& model);

// Reads the library named on the given line of the file, or ends the
// program with a message when it cannot be read.
void readLibraryOrExit(ObjModel& model, const std::string& name, uint64_t line);
// An unknown vertex keyword ends the program, with a message.
[[noreturn]] void exitAtUnknownKeyword(const ObjModel& model, const std::string& keyword, uint64_t line);

// A name taken from a file, fit for a one-line message: control bytes as
// \n, \r, \t or \xHH, and the backslash itself doubled.
std::string printableName(const std::string& name);
