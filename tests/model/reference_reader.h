// The OBJ and MTL reading rules written the slow, literal way: fopen,
// fscanf, fgets, sscanf and fgetc on a FILE. The model's own reader scans a
// buffer with a scanner of its own for speed; the tests hold the two against
// each other on edge cases and on many generated files.
#pragma once

#include "obj_model.h"

#include <string>

struct ReferenceResult {
    int status = 0;      // load's result, or 1 where the reader ends the process
    std::string message; // the standard-error line, without its line feed
};

// Fills model as ObjModel::load would, except that where load ends the
// process the status is 1 and the model is left as it is.
ReferenceResult referenceLoad(ObjModel& model, const char* path);
