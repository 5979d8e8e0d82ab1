// What each shader stage of each profile may read and write by semantic,
// and how an entry point's inputs and outputs break into varyings. The
// checker refuses what does not fit; the generator then maps what is left.
#include "fx/ast.h"

#include "common/glsl_abi.h"

namespace fx::detail {

namespace {

int registers(const Ty& t) {
    if (t.array) return t.array * registers(t.element());
    return t.kind == Ty::Matrix ? t.rows : 1;
}

std::string shifted(const std::string& semText, int by) {
    if (by == 0) return semText;
    Semantic sem = parseSemantic(semText);
    return sem.valid ? sem.name + std::to_string(sem.index + by) : semText;
}

void eachVarying(const std::string& place, const Ty& t, const std::string& semText, int by, Loc l,
                 const std::function<std::string(const std::string&)>& fieldName, const VaryingLeaf& leaf) {
    if (t.array) {
        Ty e = t.element();
        for (int k = 0; k < t.array; ++k) {
            // A struct element shifts each member by its own size.
            int step = e.kind == Ty::Struct ? k : k * registers(e);
            eachVarying(place + "[" + std::to_string(k) + "]", e, semText, by + step, l, fieldName, leaf);
        }
        return;
    }
    if (t.kind == Ty::Struct && t.st) {
        for (const Field& f : t.st->fields)
            eachVarying(place + "." + fieldName(f.name), f.type, f.semantic, by * registers(f.type), f.loc, fieldName, leaf);
        return;
    }
    if (t.kind == Ty::Matrix) {
        Ty row = t.cols == 1 ? Ty::scalar(t.base) : Ty::vector(t.base, t.cols);
        for (int r = 0; r < t.rows; ++r)
            leaf(place + "[" + std::to_string(r) + "]" + (t.cols == 1 ? ".x" : ""), row, shifted(semText, by + r), l);
        return;
    }
    leaf(place, t, shifted(semText, by), l);
}

} // namespace

void forEachVarying(const std::string& place, const Ty& t, const std::string& semantic, Loc loc,
                    const std::function<std::string(const std::string&)>& fieldName, const VaryingLeaf& leaf) {
    eachVarying(place, t, semantic, 0, loc, fieldName, leaf);
}

Semantic stageSemantic(const ShaderEntry& entry, bool input, const std::string& semText) {
    Semantic sem = parseSemantic(semText);
    // SV_Position, the later spelling, is the pixel's position (VPOS) as a
    // ps_3_0 input, POSITION elsewhere.
    if (input && entry.pixel && entry.version >= 3 && sem.name == "POSITION" && equalsNoCase(semText, "SV_Position"))
        sem.name = "VPOS";
    return sem;
}

int vertexInputLocation(const Semantic& sem) {
    namespace abi = port::glsl;
    if (sem.name == "POSITION" || sem.name == "POSITIONT") return sem.index == 0 ? abi::kPositionLocation : -1;
    if (sem.name == "NORMAL" && sem.index == 0) return abi::kNormalLocation;
    if (sem.name == "COLOR" && sem.index < abi::kColorCount) return abi::kColorLocation + sem.index;
    if (sem.name == "TEXCOORD" && sem.index < abi::kTexCoordCount) return abi::kTexCoordLocation + sem.index;
    if (sem.name == "TANGENT" && sem.index == 0) return abi::kTangentLocation;
    if (sem.name == "BINORMAL" && sem.index == 0) return abi::kBinormalLocation;
    if (sem.name == "BLENDWEIGHT" && sem.index == 0) return abi::kBlendWeightLocation;
    if (sem.name == "BLENDINDICES" && sem.index == 0) return abi::kBlendIndicesLocation;
    return -1;
}

std::string varyingError(const ShaderEntry& entry, bool input, const std::string& semText, const Ty& t) {
    const std::string& fn = entry.func->name;
    Semantic sem = stageSemantic(entry, input, semText);
    if (!sem.valid) return std::string(input ? "input" : "output") + " of '" + fn + "' has no semantic";
    if (!t.isNumeric() || t.kind == Ty::Matrix)
        return std::string(input ? "input" : "output") + " '" + semText + "' of type '" + typeName(t) + "' is not supported";
    bool sm3 = entry.version >= 3;
    if (input && !entry.pixel) {
        if (sem.name == "PSIZE" || vertexInputLocation(sem) >= 0) return {};
        return "vertex input semantic '" + semText + "' is not supported";
    }
    if (input) {
        if (sem.name == "VPOS" || sem.name == "VFACE") return sm3 ? std::string() : sem.name + " needs ps_3_0";
        // Shader model 2 effects share the vertex output struct with the
        // pixel shader; what feeds the fixed stages reads as zero there.
        if (!sm3 && (sem.name == "POSITION" || sem.name == "FOG" || sem.name == "PSIZE")) return {};
        if (sem.name == "POSITION") return "ps_3_0 cannot read POSITION; use VPOS";
        if (!sm3 && sem.name != "TEXCOORD" && sem.name != "COLOR")
            return "'" + semText + "' is not a " + entry.profile + " input; use TEXCOORDn or COLORn";
        return {};
    }
    if (!entry.pixel) {
        if ((sem.name == "POSITION" && sem.index == 0) || sem.name == "PSIZE") return {};
        if (!sm3 && sem.name != "COLOR" && sem.name != "TEXCOORD" && sem.name != "FOG")
            return "'" + semText + "' is not a " + entry.profile + " output; use TEXCOORDn or COLORn";
        return {};
    }
    if (sem.name == "COLOR") return sem.index > 3 ? "pixel shaders write COLOR0 to COLOR3" : std::string();
    if (sem.name == "DEPTH" && sem.index == 0) return {};
    return "'" + semText + "' is not a pixel shader output";
}

bool isVarying(const ShaderEntry& entry, bool input, const Semantic& sem) {
    if (input && entry.pixel) {
        if (sem.name == "VPOS" || sem.name == "VFACE") return false;
        if (entry.version < 3 && (sem.name == "POSITION" || sem.name == "FOG" || sem.name == "PSIZE")) return false;
        return true;
    }
    if (!input && !entry.pixel) return !(sem.name == "POSITION" && sem.index == 0) && sem.name != "PSIZE";
    return false;
}

} // namespace fx::detail
