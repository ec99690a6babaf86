/*
 * Decides which page operations and URLs the configuration grants, matching window labels and URLs
 * against glob patterns where '?' matches one character and '*' any run. add appends a grant under
 * an operation name. allows needs a grant for that operation with the same origin and a matching
 * window pattern. url_allowed checks the URL against the scope list. An unknown operation or an
 * empty scope allows nothing.
 */
#include "rulvo_platform/grants.hpp"

#include <algorithm>

namespace rulvo_platform {

bool pattern_matches(std::string_view pattern, std::string_view text) {
    // Iterative glob with one back-track point: linear enough for labels and URLs.
    std::size_t p = 0;
    std::size_t t = 0;
    // star is the last '*' seen and resume is the text position it has absorbed up to; on a
    // mismatch the star swallows one more character and matching retries after it.
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // For pattern "a*c" and text "abc": 'a' matches, '*' sets star=1 and resume=1, 'c'
            // against 'b' fails, so p=2 and t=2, then 'c' matches and p reaches 3, the pattern's
            // end.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

void Grants::add(std::string operation, Grant grant) { m_table[std::move(operation)].push_back(std::move(grant)); }

bool Grants::allows(std::string_view operation, std::string_view window_label, Origin origin) const {
    const auto found = m_table.find(operation);
    if (found == m_table.end()) return false;
    return std::ranges::any_of(found->second, [&](const Grant& grant) {
        return grant.origin == origin && pattern_matches(grant.window_pattern, window_label);
    });
}

bool Grants::url_allowed(std::string_view url) const {
    return std::ranges::any_of(m_url_scope, [&](const std::string& pattern) { return pattern_matches(pattern, url); });
}

}  // namespace rulvo_platform
