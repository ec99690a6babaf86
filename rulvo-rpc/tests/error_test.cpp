/*
 * Tests for TunnelError, the code, message, hint and account error record. They cover how
 * daemon_down composes its text, how TunnelError::from turns each kind of ClientFailure into a
 * record, how into() writes it as a JSON object, and which texts the record reader refuses. A call
 * failure is decoded from its error object's data string, which may hold the record in object or
 * array form. Data that does not read falls back to an internal error carrying the RPC object's
 * own message. Transport and restart failures map to daemon_down, and the other failure kinds map
 * to internal with the failure's own text.
 */
#include "rulvo_rpc/error.hpp"
#include "rulvo_rpc/json/api.hpp"

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace {

using rulvo_rpc::error::ClientFailure;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::RpcErrorObject;
using rulvo_rpc::error::TunnelError;
namespace json = rulvo_rpc::json;

// Builds the Internal error with neither hint nor account, which is the result most from() cases
// expect.
TunnelError internal(std::string message) { return TunnelError{ErrorCode::Internal, std::move(message), {}, {}}; }

TEST(TunnelError, DaemonDownNamesTheCauseAndTheStartCommand) {
    // The cause is appended after "rulvo daemon is not reachable: " and the hint is the fixed
    // start command; the expected keys come out sorted, as into() writes them.
    const TunnelError error = TunnelError::daemon_down("not connected");
    EXPECT_EQ(
        boost::json::serialize(error.into()),
        R"({"code":"daemon_down","hint":"rulvo daemon start","message":"rulvo daemon is not reachable: not connected"})");
}

TEST(TunnelError, FromAnErrorObject) {
    // Wraps the data string in an RPC error object with code -32000 and message "daemon said no",
    // so any fallback carries that message and not the one inside the data.
    const auto call = [](std::optional<std::string> data) {
        return TunnelError::from(ClientFailure::call(RpcErrorObject{-32000, "daemon said no", std::move(data)}));
    };
    const TunnelError not_found{ErrorCode::NotFound, "no such site", {}, {}};
    // The first four rows show what the reader tolerates: unknown keys at any depth are skipped, a
    // null hint reads as no hint, and the two-element array form reads like the object. Code names
    // must match exactly, so "Not_Found" and an unknown name both fall back, as do a bare string,
    // an empty array and absent data.
    const struct {
        std::optional<std::string> data;
        TunnelError expected;
    } cases[] = {
        {R"({"code":"not_found","message":"no such site"})", not_found},
        {R"({"extra":[1,{"x":null}],"code":"not_found","message":"no such site","more":true})", not_found},
        {R"({"code":"not_found","message":"no such site","hint":null})", not_found},
        {R"(["not_found","no such site"])", not_found},
        {R"({"code":"token_revoked","message":"m","hint":"rulvo keys add","account":"work"})",
         TunnelError{ErrorCode::TokenRevoked, "m", "rulvo keys add", "work"}},
        // Anything that does not read as the record gives internal with the object's own message.
        {R"({"code":"Not_Found","message":"no such site"})", internal("daemon said no")},
        {R"({"code":"brand_new_code","message":"no such site"})", internal("daemon said no")},
        {R"("just a string")", internal("daemon said no")},
        {R"({"message":"no code"})", internal("daemon said no")},
        {R"([])", internal("daemon said no")},
        {std::nullopt, internal("daemon said no")},
    };
    // The streamed text names the failing row; absent data prints as "<no data>".
    for (const auto& c : cases) EXPECT_EQ(call(c.data), c.expected) << c.data.value_or("<no data>");
}

// Only transport and restart_needed become daemon_down, and restart_needed wraps its reason as
// "The background task closed <reason>; restart required". Each other kind becomes internal with
// the failure's own text. For example, parse_error prefixes "Parse error: ", and
// invalid_request_id builds "request ID=7 is not a pending call" from its problem kind and the id.
TEST(TunnelError, FromOtherClientFailures) {
    const struct {
        ClientFailure failure;
        TunnelError expected;
    } cases[] = {
        {ClientFailure::transport("Connection reset by peer"), TunnelError::daemon_down("Connection reset by peer")},
        {ClientFailure::restart_needed("connection closed"),
         TunnelError::daemon_down("The background task closed connection closed; restart required")},
        {ClientFailure::request_timeout(), internal("Request timeout")},
        {ClientFailure::parse_error("missing field `id` at line 1 column 2"),
         internal("Parse error: missing field `id` at line 1 column 2")},
        {ClientFailure::invalid_subscription_id(), internal("Invalid subscription ID")},
        {ClientFailure::invalid_request_id(ClientFailure::RequestIdProblem::not_pending, "7"),
         internal("request ID=7 is not a pending call")},
        {ClientFailure::invalid_request_id(ClientFailure::RequestIdProblem::occupied, "7"),
         internal("request ID=7 is already occupied by a pending call")},
        {ClientFailure::invalid_request_id(ClientFailure::RequestIdProblem::invalid, "x"),
         internal("request ID=x is invalid")},
        {ClientFailure::custom("boom"), internal("Custom error: boom")},
        {ClientFailure::not_implemented(), internal("Not implemented")},
        {ClientFailure::empty_batch_request(), internal("Empty batch request is not allowed")},
        {ClientFailure::registered_method(ClientFailure::MethodProblem::already_registered, "m"),
         internal("Method: m was already registered")},
        {ClientFailure::registered_method(ClientFailure::MethodProblem::subscribe_equals_unsubscribe, "m"),
         internal("Cannot use the same method name for subscribe and unsubscribe, used: m")},
        {ClientFailure::registered_method(ClientFailure::MethodProblem::not_registered, "m"),
         internal("Method: m has not yet been registered")},
        {ClientFailure::service_disconnect(), internal("RPC service disconnected")},
    };
    // text() of the failure labels the row that did not map as expected.
    for (const auto& c : cases) EXPECT_EQ(TunnelError::from(c.failure), c.expected) << c.failure.text();
}

// Keys come out in byte order (account, code, hint, message) rather than member order, and an
// empty hint or account is left out rather than written as null.
TEST(TunnelError, IntoWritesKeysInByteOrderAndNeverNull) {
    const struct {
        TunnelError error;
        std::string written;
    } cases[] = {
        {TunnelError{ErrorCode::NotFound, "gone", {}, {}}, R"({"code":"not_found","message":"gone"})"},
        {TunnelError{ErrorCode::NoAccount, "m", "h", "a"},
         R"({"account":"a","code":"no_account","hint":"h","message":"m"})"},
        {TunnelError{ErrorCode::Usage, "m", {}, "a"}, R"({"account":"a","code":"usage","message":"m"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(boost::json::serialize(c.error.into()), c.written);
}

// Refusals on the text road carry a 1-based position at the last character read: in
// {"message":"m"} the missing code is noticed at the closing brace, column 15. A null account
// still counts as given, so a second account is a duplicate, found at the end of the second key,
// column 54. The array form needs at least code and message, so [] and ["usage"] report their
// lengths 0 and 1. Code names are case-sensitive, and the message lists all fifteen accepted
// names.
TEST(TunnelError, ReaderRefusals) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {R"({"message":"m"})", "missing field `code` at line 1 column 15"},
        {R"({"code":"usage"})", "missing field `message` at line 1 column 16"},
        {R"({"code":"usage","code":"usage"})", "duplicate field `code` at line 1 column 22"},
        {R"({"code":"usage","message":"m","account":null,"account":"a"})",
         "duplicate field `account` at line 1 column 54"},
        {"[]", "invalid length 0, expected struct TunnelError with 4 elements at line 1 column 2"},
        {R"(["usage"])", "invalid length 1, expected struct TunnelError with 4 elements at line 1 column 9"},
        {"42", "invalid type: integer `42`, expected struct TunnelError at line 1 column 2"},
        {R"({"code":"Usage","message":"m"})",
         "unknown variant `Usage`, expected one of `usage`, `not_found`, `already_exists`, `daemon_down`, "
         "`token_revoked`, "
         "`missing_permission`, `no_account`, `conflict`, `cloudflared_missing`, `cloudflared`, `rate_limited`, "
         "`origin_unreachable`, `network`, `cloudflare_api`, `internal` at line 1 column 15"},
    };
    // ASSERT_FALSE ends the test on a row that reads, so error() is never reached for it.
    for (const auto& c : cases) {
        const auto result = json::read_text<TunnelError>(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().to_string(), c.message);
    }
    // Three and four elements fill hint and account.
    EXPECT_EQ(json::read_text<TunnelError>(R"(["usage","m","h"])"), (TunnelError{ErrorCode::Usage, "m", "h", {}}));
    // A null in the hint slot reads as no hint, leaving only the account set.
    EXPECT_EQ(json::read_text<TunnelError>(R"(["usage","m",null,"a"])"), (TunnelError{ErrorCode::Usage, "m", {}, "a"}));
    // The one-key object form of a code.
    EXPECT_EQ(json::read_text<TunnelError>(R"({"code":{"conflict":null},"message":"m"})"),
              (TunnelError{ErrorCode::Conflict, "m", {}, {}}));
}

}  // namespace
