#pragma once
// Which shell operations each window's page may invoke.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rulvo_platform {

enum class Origin {
    local,   // the application's own pages, served from the embedded assets
    remote,  // anything else
};

struct Grant {
    std::string window_pattern;  // file-name style pattern; ours are exact labels
    Origin origin = Origin::local;
    friend bool operator==(const Grant&, const Grant&) = default;
};

class Grants {
public:
    void add(std::string operation, Grant grant);
    void add_url_scope(std::string pattern) { m_url_scope.push_back(std::move(pattern)); }

    // The operation identifier is compared whole and case-sensitively.
    [[nodiscard]] bool allows(std::string_view operation, std::string_view window_label, Origin origin) const;
    [[nodiscard]] bool url_allowed(std::string_view url) const;

    [[nodiscard]] const std::map<std::string, std::vector<Grant>, std::less<>>& table() const { return m_table; }
    [[nodiscard]] const std::vector<std::string>& url_scope() const { return m_url_scope; }

private:
    std::map<std::string, std::vector<Grant>, std::less<>> m_table;
    std::vector<std::string> m_url_scope;
};

// Glob match where '*' is any run of characters and '?' one character.
[[nodiscard]] bool pattern_matches(std::string_view pattern, std::string_view text);

}  // namespace rulvo_platform
