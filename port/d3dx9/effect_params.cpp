// Parameters of an effect: the handle tree (parameters, struct members,
// array elements, annotations, techniques, passes), lookups by name, and
// the typed set and get calls with the conversions D3DX makes between
// floats, ints and bools.
//
// Values are kept in the compiler's layout: per top-level parameter, 32-bit
// words row-major and tight, floats as IEEE bits, ints as int32, bools as
// 0 or 1. A set that writes a different value bumps the parameter's
// version, which is what Pass looks at to decide what to upload. A set
// that does not fit the parameter's class or type fails and writes nothing.
#include "d3dx9/effect.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace port::d3dx9 {

static_assert(static_cast<int>(fx::ParamClass::Struct) == D3DXPC_STRUCT);
static_assert(static_cast<int>(fx::ParamClass::MatrixColumns) == D3DXPC_MATRIX_COLUMNS);
static_assert(static_cast<int>(fx::ParamType::String) == D3DXPT_STRING);
static_assert(static_cast<int>(fx::ParamType::SamplerCube) == D3DXPT_SAMPLERCUBE);
static_assert(static_cast<int>(fx::ParamType::VertexShader) == D3DXPT_VERTEXSHADER);

namespace {

bool isNumeric(const fx::Type& t) {
    return t.cls != fx::ParamClass::Object && t.cls != fx::ParamClass::Struct &&
           (t.type == fx::ParamType::Bool || t.type == fx::ParamType::Int || t.type == fx::ParamType::Float);
}
bool isMatrix(const fx::Type& t) {
    return t.cls == fx::ParamClass::MatrixRows || t.cls == fx::ParamClass::MatrixColumns;
}
bool isTexture(const fx::Type& t) {
    return t.cls == fx::ParamClass::Object && t.type >= fx::ParamType::Texture && t.type <= fx::ParamType::TextureCube;
}
bool isString(const fx::Type& t) { return t.cls == fx::ParamClass::Object && t.type == fx::ParamType::String; }

uint32_t floatBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}
float bitsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// One word of a parameter of type `t` from a float, an int or a bool.
uint32_t fromFloat(float f, fx::ParamType t) {
    switch (t) {
    case fx::ParamType::Bool: return f != 0.0f ? 1u : 0u;
    case fx::ParamType::Int: return static_cast<uint32_t>(static_cast<int32_t>(f)); // truncates, as HLSL does
    default: return floatBits(f);
    }
}
uint32_t fromInt(int32_t n, fx::ParamType t) {
    switch (t) {
    case fx::ParamType::Bool: return n != 0 ? 1u : 0u;
    case fx::ParamType::Int: return static_cast<uint32_t>(n);
    default: return floatBits(static_cast<float>(n));
    }
}
float toFloat(uint32_t w, fx::ParamType t) {
    switch (t) {
    case fx::ParamType::Bool: return w != 0 ? 1.0f : 0.0f;
    case fx::ParamType::Int: return static_cast<float>(static_cast<int32_t>(w));
    default: return bitsFloat(w);
    }
}
int32_t toInt(uint32_t w, fx::ParamType t) {
    switch (t) {
    case fx::ParamType::Bool: return w != 0 ? 1 : 0;
    case fx::ParamType::Int: return static_cast<int32_t>(w);
    default: return static_cast<int32_t>(bitsFloat(w));
    }
}
bool toBool(uint32_t w, fx::ParamType t) { return t == fx::ParamType::Float ? bitsFloat(w) != 0.0f : w != 0; }

// The rows of a single value: matrices have `rows`, everything else one.
int valueRows(const fx::Type& t) { return isMatrix(t) ? t.rows : 1; }

} // namespace

// ---------------------------------------------------------------- the handle tree

EffectNode* Effect::newNode(EffectNode::Kind kind) {
    m_nodes.push_back(std::make_unique<EffectNode>());
    EffectNode* n = m_nodes.back().get();
    n->kind = kind;
    m_handles.insert(n);
    return n;
}

std::vector<EffectNode*> Effect::buildAnnotationNodes(const std::vector<fx::Annotation>& annotations) {
    std::vector<EffectNode*> nodes;
    for (const fx::Annotation& a : annotations) {
        EffectNode* n = newNode(EffectNode::Kind::Annotation);
        n->name = a.name;
        n->type = a.type;
        n->annotation = &a;
        nodes.push_back(n);
    }
    return nodes;
}

EffectNode* Effect::buildParameterNode(const std::string& name, const std::string& semantic, const fx::Type& type,
                                       const std::vector<fx::Annotation>* annotations, int top, uint32_t offset,
                                       uint32_t element) {
    EffectNode* n = newNode(EffectNode::Kind::Parameter);
    n->name = name;
    n->semantic = semantic;
    n->type = type;
    n->top = top;
    n->offset = offset;
    n->element = element;
    if (annotations) n->annotations = buildAnnotationNodes(*annotations);
    if (type.elements > 0) {
        fx::Type one = type;
        one.elements = 0;
        const uint32_t words = one.wordCount();
        for (int i = 0; i < type.elements; ++i)
            n->elements.push_back(buildParameterNode(name, semantic, one, nullptr, top, offset + i * words,
                                                     element + static_cast<uint32_t>(i)));
    } else if (type.cls == fx::ParamClass::Struct) {
        uint32_t at = offset;
        for (const fx::StructMember& member : type.members) {
            n->members.push_back(
                buildParameterNode(member.name, member.semantic, member.type, nullptr, top, at, element));
            at += member.type.wordCount();
        }
    }
    return n;
}

void Effect::buildNodes() {
    for (size_t p = 0; p < m_fx->parameters.size(); ++p) {
        const fx::Parameter& parameter = m_fx->parameters[p];
        m_parameters.push_back(buildParameterNode(parameter.name, parameter.semantic, parameter.type,
                                                  &parameter.annotations, static_cast<int>(p), 0, 0));
        m_parameterByName.emplace(parameter.name, m_parameters.back());
    }
    for (size_t t = 0; t < m_fx->techniques.size(); ++t) {
        const fx::Technique& technique = m_fx->techniques[t];
        EffectNode* tn = newNode(EffectNode::Kind::Technique);
        tn->name = technique.name;
        tn->technique = static_cast<int>(t);
        tn->annotations = buildAnnotationNodes(technique.annotations);
        for (size_t i = 0; i < technique.passes.size(); ++i) {
            EffectNode* pn = newNode(EffectNode::Kind::Pass);
            pn->name = technique.passes[i].name;
            pn->technique = static_cast<int>(t);
            pn->pass = static_cast<int>(i);
            pn->annotations = buildAnnotationNodes(technique.passes[i].annotations);
            tn->passes.push_back(pn);
        }
        m_techniques.push_back(tn);
    }
}

EffectNode* Effect::node(D3DXHANDLE handle) const {
    if (!handle || !m_handles.count(handle)) return nullptr;
    return const_cast<EffectNode*>(reinterpret_cast<const EffectNode*>(handle));
}

// "name", "name.member", "name[2]", "name[2].member[0]", below `parent`
// (the top level when null).
EffectNode* Effect::findParameter(D3DXHANDLE parent, const char* name) const {
    if (!name) return nullptr;
    const std::vector<EffectNode*>* scope = &m_parameters;
    if (parent) {
        EffectNode* p = parameter(parent);
        if (!p) return nullptr;
        scope = &p->members;
    }
    const char* at = name;
    for (;;) {
        const char* end = at + std::strcspn(at, ".[");
        const std::string_view part(at, static_cast<size_t>(end - at));
        EffectNode* n = nullptr;
        if (scope == &m_parameters) {
            auto found = m_parameterByName.find(part);
            if (found == m_parameterByName.end()) return nullptr;
            n = found->second;
        } else {
            auto found =
                std::find_if(scope->begin(), scope->end(), [&](const EffectNode* m) { return m->name == part; });
            if (found == scope->end()) return nullptr;
            n = *found;
        }
        at = end;
        while (*at == '[') {
            char* close = nullptr;
            const unsigned long index = std::strtoul(at + 1, &close, 10);
            if (close == at + 1 || *close != ']' || index >= n->elements.size()) return nullptr;
            n = n->elements[index];
            at = close + 1;
        }
        if (*at == '\0') return n;
        if (*at != '.') return nullptr;
        ++at;
        scope = &n->members;
    }
}

EffectNode* Effect::parameter(D3DXHANDLE handle) const {
    if (EffectNode* n = node(handle))
        return n->kind == EffectNode::Kind::Parameter || n->kind == EffectNode::Kind::Annotation ? n : nullptr;
    return findParameter(nullptr, handle);
}

EffectNode* Effect::technique(D3DXHANDLE handle) const {
    if (EffectNode* n = node(handle)) return n->kind == EffectNode::Kind::Technique ? n : nullptr;
    if (!handle) return nullptr;
    for (EffectNode* t : m_techniques)
        if (t->name == handle) return t;
    return nullptr;
}

D3DXHANDLE Effect::GetParameter(D3DXHANDLE parent, UINT index) {
    if (!parent) return index < m_parameters.size() ? reinterpret_cast<D3DXHANDLE>(m_parameters[index]) : nullptr;
    EffectNode* p = parameter(parent);
    if (!p) return nullptr;
    const std::vector<EffectNode*>& children = p->members.empty() ? p->elements : p->members;
    return index < children.size() ? reinterpret_cast<D3DXHANDLE>(children[index]) : nullptr;
}

D3DXHANDLE Effect::GetParameterByName(D3DXHANDLE parent, LPCSTR name) {
    if (EffectNode* n = node(name)) return n->kind == EffectNode::Kind::Parameter ? name : nullptr;
    return reinterpret_cast<D3DXHANDLE>(findParameter(parent, name));
}

D3DXHANDLE Effect::GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) {
    if (!semantic) return nullptr;
    const std::vector<EffectNode*>* scope = &m_parameters;
    if (parent) {
        EffectNode* p = parameter(parent);
        if (!p) return nullptr;
        scope = &p->members;
    }
    for (EffectNode* n : *scope)
        if (!n->semantic.empty() && strcasecmp(n->semantic.c_str(), semantic) == 0)
            return reinterpret_cast<D3DXHANDLE>(n);
    return nullptr;
}

D3DXHANDLE Effect::GetParameterElement(D3DXHANDLE parameterHandle, UINT index) {
    EffectNode* p = parameter(parameterHandle);
    if (!p || index >= p->elements.size()) return nullptr;
    return reinterpret_cast<D3DXHANDLE>(p->elements[index]);
}

D3DXHANDLE Effect::GetTechnique(UINT index) {
    return index < m_techniques.size() ? reinterpret_cast<D3DXHANDLE>(m_techniques[index]) : nullptr;
}

D3DXHANDLE Effect::GetTechniqueByName(LPCSTR name) { return reinterpret_cast<D3DXHANDLE>(technique(name)); }

D3DXHANDLE Effect::GetPass(D3DXHANDLE techniqueHandle, UINT index) {
    EffectNode* t = technique(techniqueHandle);
    if (!t || index >= t->passes.size()) return nullptr;
    return reinterpret_cast<D3DXHANDLE>(t->passes[index]);
}

D3DXHANDLE Effect::GetPassByName(D3DXHANDLE techniqueHandle, LPCSTR name) {
    EffectNode* t = technique(techniqueHandle);
    if (!t) return nullptr;
    if (EffectNode* n = node(name))
        return std::find(t->passes.begin(), t->passes.end(), n) != t->passes.end() ? name : nullptr;
    if (!name) return nullptr;
    for (EffectNode* p : t->passes)
        if (p->name == name) return reinterpret_cast<D3DXHANDLE>(p);
    return nullptr;
}

// The object an annotation belongs to: one of our handles (parameters,
// techniques, passes), else a parameter's name, else a technique's.
EffectNode* Effect::annotated(D3DXHANDLE object) const {
    if (EffectNode* n = node(object)) return n;
    if (EffectNode* n = findParameter(nullptr, object)) return n;
    return technique(object);
}

D3DXHANDLE Effect::GetAnnotation(D3DXHANDLE object, UINT index) {
    EffectNode* n = annotated(object);
    if (!n || index >= n->annotations.size()) return nullptr;
    return reinterpret_cast<D3DXHANDLE>(n->annotations[index]);
}

D3DXHANDLE Effect::GetAnnotationByName(D3DXHANDLE object, LPCSTR name) {
    EffectNode* n = annotated(object);
    if (!n || !name) return nullptr;
    for (EffectNode* a : n->annotations)
        if (a->name == name) return reinterpret_cast<D3DXHANDLE>(a);
    return nullptr;
}

// ---------------------------------------------------------------- descriptions

HRESULT Effect::GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("GetParameterDesc", "no such parameter", handle);
    if (!desc) return reject("GetParameterDesc", "null description", handle);
    const fx::Type& t = n->type;
    desc->Name = n->name.c_str();
    desc->Semantic = n->semantic.empty() ? nullptr : n->semantic.c_str();
    desc->Class = static_cast<D3DXPARAMETER_CLASS>(t.cls);
    desc->Type = static_cast<D3DXPARAMETER_TYPE>(t.type);
    desc->Rows = static_cast<UINT>(t.rows);
    desc->Columns = static_cast<UINT>(t.columns);
    desc->Elements = static_cast<UINT>(t.elements);
    desc->Annotations = static_cast<UINT>(n->annotations.size());
    desc->StructMembers = static_cast<UINT>(t.members.size());
    desc->Flags = 0;
    if (n->kind == EffectNode::Kind::Annotation) desc->Flags |= D3DX_PARAMETER_ANNOTATION;
    if (n->kind == EffectNode::Kind::Parameter && n->top >= 0 && m_parameters[n->top] == n &&
        m_fx->parameters[n->top].shared)
        desc->Flags |= D3DX_PARAMETER_SHARED;
    const UINT objects = t.elements > 0 ? static_cast<UINT>(t.elements) : 1u;
    desc->Bytes = t.cls == fx::ParamClass::Object ? objects * static_cast<UINT>(sizeof(void*))
                                                  : static_cast<UINT>(t.wordCount() * sizeof(uint32_t));
    return D3D_OK;
}

HRESULT Effect::GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) {
    EffectNode* t = technique(handle);
    if (!t) return reject("GetTechniqueDesc", "no such technique", handle);
    if (!desc) return reject("GetTechniqueDesc", "null description", handle);
    desc->Name = t->name.c_str();
    desc->Passes = static_cast<UINT>(t->passes.size());
    desc->Annotations = static_cast<UINT>(t->annotations.size());
    return D3D_OK;
}

HRESULT Effect::GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc) {
    EffectNode* p = node(handle);
    if (!p || p->kind != EffectNode::Kind::Pass) return reject("GetPassDesc", "not a pass handle", nullptr);
    if (!desc) return reject("GetPassDesc", "null description", handle);
    desc->Name = p->name.c_str();
    desc->Annotations = static_cast<UINT>(p->annotations.size());
    return D3D_OK;
}

// ---------------------------------------------------------------- values

uint32_t* Effect::words(EffectNode* n) {
    if (n->kind != EffectNode::Kind::Parameter || n->top < 0) return nullptr;
    std::vector<uint32_t>& value = m_values[n->top];
    return n->offset < value.size() ? value.data() + n->offset : nullptr;
}

const uint32_t* Effect::words(const EffectNode* n) const {
    if (n->kind == EffectNode::Kind::Annotation)
        return n->annotation && !n->annotation->value.empty() ? n->annotation->value.data() : nullptr;
    if (n->top < 0) return nullptr;
    const std::vector<uint32_t>& value = m_values[n->top];
    return n->offset < value.size() ? value.data() + n->offset : nullptr;
}

uint32_t Effect::wordCount(const EffectNode* n) const {
    if (n->kind == EffectNode::Kind::Annotation)
        return n->annotation ? static_cast<uint32_t>(n->annotation->value.size()) : 0;
    if (n->type.cls == fx::ParamClass::Object) return 0;
    const uint32_t count = n->type.wordCount();
    const std::vector<uint32_t>& value = m_values[n->top];
    return n->offset + count <= value.size() ? count : 0;
}

void Effect::changed(const EffectNode* n) {
    if (n->top >= 0) ++m_versions[n->top];
}

HRESULT Effect::reject(const char* call, const char* why, D3DXHANDLE handle) const {
    std::string line = std::string(call) + ": " + why;
    if (EffectNode* n = node(handle)) line += " ('" + n->name + "')";
    else if (handle) line += std::string(" ('") + handle + "')";
    logRejected(line);
    return D3DERR_INVALIDCALL;
}

HRESULT Effect::writeWords(const char* call, EffectNode* n, const uint32_t* data, uint32_t count) {
    if (n->kind != EffectNode::Kind::Parameter) return reject(call, "annotations cannot be set", nullptr);
    uint32_t* target = words(n);
    if (!target || count > wordCount(n)) return reject(call, "value does not fit the parameter", nullptr);
    if (std::memcmp(target, data, count * sizeof(uint32_t)) == 0) return D3D_OK; // nothing to upload again
    std::memcpy(target, data, count * sizeof(uint32_t));
    changed(n);
    return D3D_OK;
}

HRESULT Effect::SetFloat(D3DXHANDLE handle, FLOAT f) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("SetFloat", "no such parameter", handle);
    if (!isNumeric(n->type)) return reject("SetFloat", "not a numeric parameter", handle);
    const uint32_t word = fromFloat(f, n->type.type);
    return writeWords("SetFloat", n, &word, 1);
}

HRESULT Effect::GetFloat(D3DXHANDLE handle, FLOAT* f) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("GetFloat", "no such parameter", handle);
    if (!f || !isNumeric(n->type) || wordCount(n) == 0) return reject("GetFloat", "not a numeric parameter", handle);
    *f = toFloat(words(static_cast<const EffectNode*>(n))[0], n->type.type);
    return D3D_OK;
}

HRESULT Effect::SetInt(D3DXHANDLE handle, INT value) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("SetInt", "no such parameter", handle);
    if (!isNumeric(n->type)) return reject("SetInt", "not a numeric parameter", handle);
    const uint32_t word = fromInt(value, n->type.type);
    return writeWords("SetInt", n, &word, 1);
}

HRESULT Effect::GetInt(D3DXHANDLE handle, INT* value) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("GetInt", "no such parameter", handle);
    if (!value || !isNumeric(n->type) || wordCount(n) == 0) return reject("GetInt", "not a numeric parameter", handle);
    *value = toInt(words(static_cast<const EffectNode*>(n))[0], n->type.type);
    return D3D_OK;
}

HRESULT Effect::SetBool(D3DXHANDLE handle, BOOL b) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("SetBool", "no such parameter", handle);
    if (!isNumeric(n->type)) return reject("SetBool", "not a numeric parameter", handle);
    const uint32_t word = fromInt(b ? 1 : 0, n->type.type);
    return writeWords("SetBool", n, &word, 1);
}

HRESULT Effect::GetBool(D3DXHANDLE handle, BOOL* b) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("GetBool", "no such parameter", handle);
    if (!b || !isNumeric(n->type) || wordCount(n) == 0) return reject("GetBool", "not a numeric parameter", handle);
    *b = toBool(words(static_cast<const EffectNode*>(n))[0], n->type.type) ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Effect::SetFloatArray(D3DXHANDLE handle, const FLOAT* f, UINT count) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("SetFloatArray", "no such parameter", handle);
    if (!isNumeric(n->type)) return reject("SetFloatArray", "not a numeric parameter", handle);
    if (!f && count > 0) return reject("SetFloatArray", "null data", handle);
    const uint32_t used = std::min<uint32_t>(count, wordCount(n));
    std::vector<uint32_t> value(words(static_cast<const EffectNode*>(n)),
                                words(static_cast<const EffectNode*>(n)) + used);
    for (uint32_t i = 0; i < used; ++i) value[i] = fromFloat(f[i], n->type.type);
    return used ? writeWords("SetFloatArray", n, value.data(), used) : D3D_OK;
}

HRESULT Effect::GetFloatArray(D3DXHANDLE handle, FLOAT* f, UINT count) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("GetFloatArray", "no such parameter", handle);
    if (!isNumeric(n->type)) return reject("GetFloatArray", "not a numeric parameter", handle);
    if (!f && count > 0) return reject("GetFloatArray", "null data", handle);
    const uint32_t used = std::min<uint32_t>(count, wordCount(n));
    const uint32_t* value = words(static_cast<const EffectNode*>(n));
    for (uint32_t i = 0; i < used; ++i) f[i] = toFloat(value[i], n->type.type);
    return D3D_OK;
}

// A vector goes into a scalar or a row: its first components, up to the
// parameter's width. Matrices take SetMatrix.
HRESULT Effect::SetVector(D3DXHANDLE handle, const D3DXVECTOR4* vector) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("SetVector", "no such parameter", handle);
    if (!isNumeric(n->type) || isMatrix(n->type))
        return reject("SetVector", "not a scalar or vector parameter", handle);
    if (!vector) return reject("SetVector", "null vector", handle);
    const float v[4] = {vector->x, vector->y, vector->z, vector->w};
    const uint32_t used = std::min<uint32_t>(static_cast<uint32_t>(std::min(n->type.columns, 4)), wordCount(n));
    uint32_t value[4];
    for (uint32_t i = 0; i < used; ++i) value[i] = fromFloat(v[i], n->type.type);
    return writeWords("SetVector", n, value, used);
}

HRESULT Effect::GetVector(D3DXHANDLE handle, D3DXVECTOR4* vector) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("GetVector", "no such parameter", handle);
    if (!isNumeric(n->type) || isMatrix(n->type))
        return reject("GetVector", "not a scalar or vector parameter", handle);
    if (!vector) return reject("GetVector", "null vector", handle);
    float v[4] = {0, 0, 0, 0};
    const uint32_t used = std::min<uint32_t>(static_cast<uint32_t>(std::min(n->type.columns, 4)), wordCount(n));
    const uint32_t* value = words(static_cast<const EffectNode*>(n));
    for (uint32_t i = 0; i < used; ++i) v[i] = toFloat(value[i], n->type.type);
    *vector = D3DXVECTOR4(v[0], v[1], v[2], v[3]);
    return D3D_OK;
}

// Element (r, c) of the D3DXMATRIX is element (r, c) of the parameter,
// whatever its packing; a smaller matrix takes the upper-left part.
HRESULT Effect::SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* matrix) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("SetMatrix", "no such parameter", handle);
    if (!isNumeric(n->type) || !isMatrix(n->type)) return reject("SetMatrix", "not a matrix parameter", handle);
    if (!matrix) return reject("SetMatrix", "null matrix", handle);
    const int rows = std::min(valueRows(n->type), 4), columns = std::min(n->type.columns, 4);
    const uint32_t used = static_cast<uint32_t>(n->type.rows * n->type.columns);
    if (used > wordCount(n)) return reject("SetMatrix", "value does not fit the parameter", handle);
    std::vector<uint32_t> value(words(static_cast<const EffectNode*>(n)),
                                words(static_cast<const EffectNode*>(n)) + used);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            value[static_cast<size_t>(r * n->type.columns + c)] = fromFloat(matrix->m[r][c], n->type.type);
    return writeWords("SetMatrix", n, value.data(), used);
}

HRESULT Effect::GetMatrix(D3DXHANDLE handle, D3DXMATRIX* matrix) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("GetMatrix", "no such parameter", handle);
    if (!isNumeric(n->type) || !isMatrix(n->type)) return reject("GetMatrix", "not a matrix parameter", handle);
    if (!matrix) return reject("GetMatrix", "null matrix", handle);
    const int rows = std::min(valueRows(n->type), 4), columns = std::min(n->type.columns, 4);
    if (static_cast<uint32_t>(n->type.rows * n->type.columns) > wordCount(n))
        return reject("GetMatrix", "value does not fit the parameter", handle);
    const uint32_t* value = words(static_cast<const EffectNode*>(n));
    std::memset(matrix->m, 0, sizeof matrix->m);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) matrix->m[r][c] = toFloat(value[r * n->type.columns + c], n->type.type);
    return D3D_OK;
}

HRESULT Effect::SetString(D3DXHANDLE handle, LPCSTR string) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("SetString", "no such parameter", handle);
    if (!isString(n->type) || n->kind != EffectNode::Kind::Parameter)
        return reject("SetString", "not a string parameter", handle);
    if (!string) return reject("SetString", "null string", handle);
    m_strings[n->top][n->element] = string;
    return D3D_OK;
}

HRESULT Effect::GetString(D3DXHANDLE handle, LPCSTR* string) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("GetString", "no such parameter", handle);
    if (!isString(n->type)) return reject("GetString", "not a string parameter", handle);
    if (!string) return reject("GetString", "null string pointer", handle);
    *string = n->kind == EffectNode::Kind::Annotation ? n->annotation->stringValue.c_str()
                                                      : m_strings[n->top][n->element].c_str();
    return D3D_OK;
}

// The effect keeps its own reference to the texture: the caller may
// release its own at once.
HRESULT Effect::SetTexture(D3DXHANDLE handle, LPDIRECT3DBASETEXTURE9 texture) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("SetTexture", "no such parameter", handle);
    if (!isTexture(n->type) || n->kind != EffectNode::Kind::Parameter)
        return reject("SetTexture", "not a texture parameter", handle);
    IDirect3DBaseTexture9*& slot = m_textures[n->top][n->element];
    if (slot == texture) return D3D_OK;
    if (texture) texture->AddRef();
    if (slot) slot->Release();
    slot = texture;
    changed(n);
    return D3D_OK;
}

HRESULT Effect::GetTexture(D3DXHANDLE handle, LPDIRECT3DBASETEXTURE9* texture) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("GetTexture", "no such parameter", handle);
    if (!isTexture(n->type) || n->kind != EffectNode::Kind::Parameter)
        return reject("GetTexture", "not a texture parameter", handle);
    if (!texture) return reject("GetTexture", "null texture pointer", handle);
    *texture = m_textures[n->top][n->element];
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

// Numbers and structs as their bytes (a short value sets the first bytes);
// textures and strings as arrays of pointers, one per element.
HRESULT Effect::SetValue(D3DXHANDLE handle, LPCVOID data, UINT bytes) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("SetValue", "no such parameter", handle);
    if (!data) return reject("SetValue", "null data", handle);
    if (n->kind != EffectNode::Kind::Parameter) return reject("SetValue", "annotations cannot be set", handle);
    const fx::Type& t = n->type;
    if (isTexture(t) || isString(t)) {
        const uint32_t objects = t.elements > 0 ? static_cast<uint32_t>(t.elements) : 1u;
        const uint32_t given = std::min<uint32_t>(objects, bytes / static_cast<UINT>(sizeof(void*)));
        if (given == 0) return reject("SetValue", "fewer bytes than one object", handle);
        for (uint32_t i = 0; i < given; ++i) {
            EffectNode* one = t.elements > 0 ? n->elements[i] : n;
            if (isTexture(t))
                SetTexture(reinterpret_cast<D3DXHANDLE>(one), static_cast<IDirect3DBaseTexture9* const*>(data)[i]);
            else if (const char* s = static_cast<const char* const*>(data)[i]) m_strings[one->top][one->element] = s;
        }
        return D3D_OK;
    }
    if (t.cls == fx::ParamClass::Object) return reject("SetValue", "samplers and shaders cannot be set", handle);
    const uint32_t count = wordCount(n);
    const size_t size = count * sizeof(uint32_t);
    if (size == 0) return reject("SetValue", "parameter has no value", handle);
    std::vector<uint32_t> value(words(static_cast<const EffectNode*>(n)),
                                words(static_cast<const EffectNode*>(n)) + count);
    std::memcpy(value.data(), data, std::min<size_t>(bytes, size));
    if (t.type == fx::ParamType::Bool && t.cls != fx::ParamClass::Struct)
        for (uint32_t& w : value) w = w != 0 ? 1u : 0u; // any non-zero BOOL is true
    return writeWords("SetValue", n, value.data(), count);
}

HRESULT Effect::GetValue(D3DXHANDLE handle, LPVOID data, UINT bytes) {
    EffectNode* n = parameter(handle);
    if (!n) return reject("GetValue", "no such parameter", handle);
    if (!data) return reject("GetValue", "null data", handle);
    const fx::Type& t = n->type;
    if (n->kind == EffectNode::Kind::Parameter && (isTexture(t) || isString(t))) {
        const uint32_t objects = t.elements > 0 ? static_cast<uint32_t>(t.elements) : 1u;
        if (bytes < objects * sizeof(void*)) return reject("GetValue", "buffer too small", handle);
        for (uint32_t i = 0; i < objects; ++i) {
            const EffectNode* one = t.elements > 0 ? n->elements[i] : n;
            if (isTexture(t)) {
                IDirect3DBaseTexture9* texture = m_textures[one->top][one->element];
                if (texture) texture->AddRef();
                static_cast<IDirect3DBaseTexture9**>(data)[i] = texture;
            } else {
                static_cast<const char**>(data)[i] = m_strings[one->top][one->element].c_str();
            }
        }
        return D3D_OK;
    }
    if (t.cls == fx::ParamClass::Object && !(n->kind == EffectNode::Kind::Annotation && isString(t)))
        return reject("GetValue", "samplers and shaders have no value", handle);
    if (isString(t)) {
        if (bytes < sizeof(void*)) return reject("GetValue", "buffer too small", handle);
        *static_cast<const char**>(data) = n->annotation->stringValue.c_str();
        return D3D_OK;
    }
    const size_t size = wordCount(n) * sizeof(uint32_t);
    if (size == 0) return reject("GetValue", "parameter has no value", handle);
    if (bytes < size) return reject("GetValue", "buffer too small", handle);
    std::memcpy(data, words(static_cast<const EffectNode*>(n)), size);
    return D3D_OK;
}

} // namespace port::d3dx9
