// Diagnostics in the form effect authors know from the Windows compiler:
//
//     dof.fx(12,5): error: undeclared identifier 'focalPlan'
//         float d = focalPlan * 2;
//                   ^
//
// Every stage reports into one sink; the sink sorts by the position in the
// token stream, so a preprocessor error and a type error on later lines come
// out in source order whichever stage found them first.
#include "fx/ast.h"

#include <algorithm>

namespace fx {

std::string formatDiagnostic(const Diagnostic& d) {
    std::string s = d.pos.file;
    s += '(' + std::to_string(d.pos.line) + ',' + std::to_string(d.pos.column) + "): ";
    s += d.severity == Severity::Error ? "error: " : "warning: ";
    s += d.message;
    return s;
}

namespace detail {

SourcePos Diagnostics::pos(Loc at) const {
    SourcePos p;
    if (at.file >= 0 && size_t(at.file) < files.size()) p.file = files[size_t(at.file)].name;
    p.line = at.line;
    p.column = at.column;
    return p;
}

void Diagnostics::error(Loc at, std::string message, int order) {
    if (m_errors >= kMaxErrors) return;
    if (!m_seen.insert({at.file, at.line, at.column, message}).second) return;
    ++m_errors;
    Entry e{order, int(m_entries.size()), at, {pos(at), Severity::Error, std::move(message)}};
    if (m_errors == kMaxErrors) e.d.message += " (too many errors, stopping)";
    m_entries.push_back(std::move(e));
}

void Diagnostics::warning(Loc at, std::string message, int order) {
    if (m_entries.size() > 4 * size_t(kMaxErrors)) return;
    if (!m_seen.insert({at.file, at.line, at.column, message}).second) return;
    m_entries.push_back({order, int(m_entries.size()), at, {pos(at), Severity::Warning, std::move(message)}});
}

// The physical line `loc` points into, without its line break.
static std::string_view sourceLine(const std::vector<SourceFile>& files, Loc loc) {
    if (loc.file < 0 || size_t(loc.file) >= files.size()) return {};
    const SourceFile& f = files[size_t(loc.file)];
    if (!f.text) return {};
    int want = loc.line - f.lineShift;
    if (want < 1) return {};
    std::string_view t = *f.text;
    size_t start = 0;
    for (int line = 1; line < want; ++line) {
        size_t nl = t.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    size_t end = t.find('\n', start);
    std::string_view l = t.substr(start, end == std::string_view::npos ? t.size() - start : end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
}

void Diagnostics::finish(std::vector<Diagnostic>& out, std::string& text) const {
    std::vector<const Entry*> sorted;
    for (const Entry& e : m_entries) sorted.push_back(&e);
    // Entries without a stream position (order -1) keep their place after
    // everything else that was reported before them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
        int ao = a->order < 0 ? INT32_MAX : a->order, bo = b->order < 0 ? INT32_MAX : b->order;
        return ao < bo;
    });
    for (const Entry* e : sorted) {
        out.push_back(e->d);
        text += formatDiagnostic(e->d);
        text += '\n';
        std::string_view line = sourceLine(files, e->loc);
        if (!line.empty() && line.size() < 1000) {
            text += "    ";
            text += line;
            text += "\n    ";
            for (int i = 1; i < e->loc.column && size_t(i) <= line.size(); ++i)
                text += line[size_t(i - 1)] == '\t' ? '\t' : ' ';
            text += "^\n";
        }
    }
}

} // namespace detail
} // namespace fx
