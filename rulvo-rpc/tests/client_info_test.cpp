/*
 * Checks how a client identity becomes the x-rulvo-client header value and how JSON text is read
 * back into a ClientInfo. client_header_value writes the identity as JSON, is_valid_header_value
 * and check_header_value decide whether bytes may travel in a header, and json::read_text parses
 * with error messages that carry line and column.
 */
#include "rulvo_rpc/types/client_info.hpp"
#include "rulvo_rpc/json/api.hpp"
#include "rulvo_rpc/socket.hpp"

#include <gtest/gtest.h>

namespace {

using rulvo_rpc::types::ClientInfo;
using rulvo_rpc::types::ClientKind;
namespace json = rulvo_rpc::json;
namespace socket = rulvo_rpc::socket;

TEST(ClientHeader, TheDesktopIdentity) {
    // With no name, the writer leaves the "name" member out entirely rather than writing null.
    EXPECT_EQ(socket::client_header_value(ClientInfo{ClientKind::Desktop, {}}), R"({"kind":"desktop"})");
    EXPECT_EQ(socket::client_header_value(ClientInfo{ClientKind::Cli, "agent"}), R"({"kind":"cli","name":"agent"})");
    // A line break in the name is escaped, so the header stays on one line and passes the header check.
    const auto multi_line = socket::client_header_value(ClientInfo{ClientKind::Cli, "a\nb"});
    ASSERT_TRUE(multi_line);
    EXPECT_EQ(*multi_line, R"({"kind":"cli","name":"a\nb"})");
    EXPECT_TRUE(socket::check_header_value(*multi_line));
}

TEST(ClientHeader, RefusesControlBytesAndDel) {
    const struct {
        std::string value;
        bool valid;
    } cases[] = {
        {R"({"kind":"desktop"})", true},
        {"tab\there", true},
        {"caf\xc3\xa9 \xff", true},
        {"del\x7f", false},
        {std::string("nul\0", 4), false},
        {"cr\r", false},
        {"\x1f", false},
    };
    // The boolean test and the expected-returning check must agree on every value: tab and bytes
    // above 0x7f pass, while other control bytes and DEL fail.
    for (const auto& c : cases) {
        EXPECT_EQ(socket::is_valid_header_value(c.value), c.valid) << c.value;
        // Every refusal carries the same Usage error, whatever byte caused it.
        const auto checked = socket::check_header_value(c.value);
        EXPECT_EQ(checked.has_value(), c.valid);
        if (!checked) {
            EXPECT_EQ(
                checked.error(),
                (rulvo_rpc::error::TunnelError{
                    rulvo_rpc::error::ErrorCode::Usage, "invalid client name: failed to parse header value", {}, {}}));
        }
    }
    // Only DEL in a name survives the writer to be refused.
    const auto with_del = socket::client_header_value(ClientInfo{ClientKind::Cli, "x\x7f"});
    ASSERT_TRUE(with_del);
    EXPECT_FALSE(socket::check_header_value(*with_del));
}

TEST(ClientInfoReader, ReadsAndRefuses) {
    const ClientInfo cli{ClientKind::Cli, {}};
    // A null name and a missing name both read as no name.
    EXPECT_EQ(json::read_text<ClientInfo>(R"({"kind":"cli","name":null})"), cli);
    EXPECT_EQ(json::read_text<ClientInfo>(R"({"kind":"cli"})"), cli);
    // Unknown members are skipped whatever their shape, here a nested object holding an array.
    EXPECT_EQ(json::read_text<ClientInfo>(R"({"kind":"desktop","other":{"x":[1]}})"),
              (ClientInfo{ClientKind::Desktop, {}}));
    // The array form is also accepted: a single element gives the kind, and the name falls back to
    // none.
    EXPECT_EQ(json::read_text<ClientInfo>(R"(["daemon"])"), (ClientInfo{ClientKind::Daemon, {}}));
    // An empty string stays a name, distinct from none, and is written back as "".
    const auto empty_name = json::read_text<ClientInfo>(R"({"kind":"cli","name":""})");
    ASSERT_TRUE(empty_name);
    EXPECT_EQ(empty_name->name, "");
    EXPECT_EQ(json::to_json(*empty_name), R"({"kind":"cli","name":""})");

    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {R"({"name":"x"})", "missing field `kind` at line 1 column 12"},
        {R"({"kind":"cli","kind":"cli"})", "duplicate field `kind` at line 1 column 20"},
        {R"({"kind":"Desktop"})",
         "unknown variant `Desktop`, expected one of `desktop`, `cli`, `daemon` at line 1 column 17"},
        {"[]", "invalid length 0, expected struct ClientInfo with 2 elements at line 1 column 2"},
        {"true", "invalid type: boolean `true`, expected struct ClientInfo at line 1 column 4"},
    };
    // Each message names where the reader stopped; in the duplicate case, column 20 is the closing
    // quote of the second "kind" key.
    for (const auto& c : cases) {
        const auto result = json::read_text<ClientInfo>(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().to_string(), c.message);
    }
}

}  // namespace
