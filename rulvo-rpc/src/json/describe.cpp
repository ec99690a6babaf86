/*
 * TypeRegistry keeps descriptions in a vector of optional slots and reaches them by full path
 * through an index map. reserve claims a slot for a path before its description exists, and set
 * fills or overwrites that slot. find and all see only filled slots, and all returns them in the
 * order their paths were first reserved.
 */
#include "rulvo_rpc/json/describe.hpp"

namespace rulvo_rpc::json {

bool TypeRegistry::contains(std::string_view path) const { return m_index.contains(std::string(path)); }

void TypeRegistry::reserve(std::string path) {
    // A path that is already known keeps its first slot, so set on an existing path overwrites in
    // place.
    if (m_index.contains(path)) return;
    // The new slot's position is the vector size taken before emplace_back appends it.
    m_index.emplace(std::move(path), m_types.size());
    m_types.emplace_back();
}

void TypeRegistry::set(TypeDescription description) {
    std::string path = description.full_path();
    reserve(path);
    m_types[m_index.at(path)] = std::move(description);
}

const TypeDescription* TypeRegistry::find(std::string_view path) const {
    const auto it = m_index.find(std::string(path));
    // A path that is reserved but still empty is answered the same way as an unknown path.
    if (it == m_index.end() || !m_types[it->second]) return nullptr;
    return &*m_types[it->second];
}

std::vector<const TypeDescription*> TypeRegistry::all() const {
    std::vector<const TypeDescription*> out;
    for (const auto& t : m_types)
        if (t) out.push_back(&*t);
    return out;
}

// Each line gains one leading space and the newlines are kept, so "a\nb" becomes " a\n b"; an
// empty doc stays empty.
std::string stored_doc(std::string_view doc) {
    if (doc.empty()) return {};
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = doc.find('\n', start);
        out += ' ';
        out.append(doc.substr(start, end - start));
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

}  // namespace rulvo_rpc::json
