/*
 * Checks the grant table returned by window_grants(). A parameterized table of operation, window
 * and origin cases is compared with allows(). The table is then counted by which of the two
 * windows may use each operation. The opener's URL scope and url_allowed are checked, and so are
 * the wildcard rules of pattern_matches.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "context.hpp"

namespace {

using rulvo_platform::Origin;

// One row of the table: the full operation identifier, the window label, where the call comes
// from, and the answer allows() must give.
struct GrantCase {
    const char* operation;
    const char* window;
    Origin origin;
    bool allowed;
};

// GoogleTest finds this overload by argument lookup and uses it to name a failing parameter, so a
// row reads as "plugin:dialog|save in menubar", with " from elsewhere" added for any origin other
// than local.
void PrintTo(const GrantCase& c, std::ostream* out) {
    *out << c.operation << " in " << c.window << (c.origin == Origin::local ? "" : " from elsewhere");
}

class WindowGrants : public testing::TestWithParam<GrantCase> {};

TEST_P(WindowGrants, DecideByOperationWindowAndOrigin) {
    // Static, so the grant table is built once and shared by every row instead of once per row.
    static const auto grants = rulvo_desktop_lib::window_grants();
    const GrantCase& c = GetParam();
    EXPECT_EQ(grants.allows(c.operation, c.window, c.origin), c.allowed) << c.operation << " in " << c.window;
}

// These short names keep each row of the table on one readable line.
constexpr Origin local = Origin::local;
constexpr Origin remote = Origin::remote;

INSTANTIATE_TEST_SUITE_P(
    Table, WindowGrants,
    testing::Values(
        // granted to both windows
        GrantCase{"plugin:event|listen", "main", local, true}, GrantCase{"plugin:event|listen", "menubar", local, true},
        GrantCase{"plugin:log|log", "menubar", local, true},
        GrantCase{"plugin:clipboard-manager|write_text", "main", local, true},
        GrantCase{"plugin:opener|open_url", "menubar", local, true},
        GrantCase{"plugin:window|internal_toggle_maximize", "menubar", local, true},
        // main only
        GrantCase{"plugin:dialog|save", "main", local, true}, GrantCase{"plugin:dialog|save", "menubar", local, false},
        GrantCase{"plugin:dialog|open", "menubar", local, false},
        GrantCase{"plugin:fs|write_file", "menubar", local, false},
        GrantCase{"plugin:autostart|enable", "menubar", local, false},
        GrantCase{"plugin:window|start_dragging", "main", local, true},
        GrantCase{"plugin:window|start_dragging", "menubar", local, false},
        // menubar only
        GrantCase{"plugin:window|set_size", "menubar", local, true},
        GrantCase{"plugin:window|set_size", "main", local, false},
        // never granted: native-only window steps and other extensions
        GrantCase{"plugin:window|show", "main", local, false}, GrantCase{"plugin:window|hide", "menubar", local, false},
        GrantCase{"plugin:window|set_position", "main", local, false},
        GrantCase{"plugin:window|close", "main", local, false},
        GrantCase{"plugin:notification|notify", "main", local, false},
        GrantCase{"plugin:clipboard-manager|read_text", "main", local, false},
        GrantCase{"plugin:fs|read_file", "main", local, false},
        GrantCase{"plugin:opener|open_path", "main", local, false},
        // unknown operations and near misses: the identifier is compared whole and case-sensitively
        GrantCase{"plugin:nothing|here", "main", local, false}, GrantCase{"plugin:Event|listen", "main", local, false},
        GrantCase{"plugin:event|listen ", "main", local, false}, GrantCase{"event|listen", "main", local, false},
        // unknown windows
        GrantCase{"plugin:event|listen", "settings", local, false},
        GrantCase{"plugin:event|listen", "mai", local, false},
        // foreign origin holds no grant
        GrantCase{"plugin:event|listen", "main", remote, false},
        GrantCase{"plugin:window|set_size", "menubar", remote, false}));

TEST(WindowGrantsTable, HoldsTheListedOperationsPerWindow) {
    const auto grants = rulvo_desktop_lib::window_grants();
    std::size_t both = 0;
    std::size_t main_only = 0;
    std::size_t menubar_only = 0;
    // Each operation is asked about both windows with a local origin, and its list must hold one
    // entry per window that may use it. The three counts must add up to the table size (95 + 9 + 1
    // = 105), so no listed operation is left without a window.
    for (const auto& [operation, list] : grants.table()) {
        const bool main = grants.allows(operation, "main", Origin::local);
        const bool menubar = grants.allows(operation, "menubar", Origin::local);
        both += main && menubar;
        main_only += main && !menubar;
        menubar_only += menubar && !main;
        EXPECT_EQ(list.size(), main && menubar ? 2u : 1u) << operation;
    }
    EXPECT_EQ(grants.table().size(), 105u);
    EXPECT_EQ(both, 95u);
    EXPECT_EQ(main_only, 9u);
    EXPECT_EQ(menubar_only, 1u);
}

TEST(OpenerScope, AllowsWebMailAndPhoneAddressesOnly) {
    const auto grants = rulvo_desktop_lib::window_grants();
    EXPECT_EQ(grants.url_scope(), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*", "mailto:*",
                                                            "tel:*", "http://*", "https://*"}));
    for (const char* url :
         {"https://dash.example.com/profile/api-tokens", "http://app.local:8080/", "mailto:a@b.c", "tel:+15551234"}) {
        EXPECT_TRUE(grants.url_allowed(url)) << url;
    }
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://example.com", "ftp://x", "https:/x", ""}) {
        EXPECT_FALSE(grants.url_allowed(url)) << url;
    }
}

// A star matches any run, including an empty one, and a question mark matches exactly one
// character. The whole text must match, so "main2" fails against "main". In the last case,
// "aXbYbZ" fails because no c follows the last star.
TEST(PatternMatching, FollowsFileNameStyleWildcards) {
    using rulvo_platform::pattern_matches;
    EXPECT_TRUE(pattern_matches("main", "main"));
    EXPECT_FALSE(pattern_matches("main", "main2"));
    EXPECT_TRUE(pattern_matches("m*", "menubar"));
    EXPECT_TRUE(pattern_matches("*", ""));
    EXPECT_TRUE(pattern_matches("m?in", "main"));
    EXPECT_TRUE(pattern_matches("a*b*c", "aXbYbZc"));
    EXPECT_FALSE(pattern_matches("a*b*c", "aXbYbZ"));
}

}  // namespace
