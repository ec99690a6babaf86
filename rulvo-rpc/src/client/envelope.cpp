#include "client/envelope.hpp"

#include "rulvo_rpc/json/held.hpp"
#include "rulvo_rpc/json/text_source.hpp"
#include "rulvo_rpc/json/writer.hpp"

#include <limits>

namespace rulvo_rpc::client::detail {

namespace {

using json::Held;
using json::Next;
using json::TextSource;
using json::Token;

// The raw text of the value the source stands before; the source moves past it.
bool raw_value(TextSource& src, std::string_view text, std::string_view& out) {
    src.peek();
    const std::size_t start = src.offset();
    if (!src.skip_value()) return false;
    out = text.substr(start, src.offset() - start);
    return true;
}

// Walks the members of the object the source stands before, handing each key to `member`, which reads the value.
template <class Member>
bool each_member(TextSource& src, Member&& member) {
    if (!src.begin_object()) return false;
    for (;;) {
        std::string_view key;
        switch (src.next_key(key)) {
        case Next::failed: return false;
        case Next::end: return true;
        case Next::item: {
            // The view dies with the next read; keys we look at are short.
            const std::string name(key);
            if (!src.enter_value() || !member(name)) return false;
        }
        }
    }
}

bool read_error_member(TextSource& src, std::string_view text, Incoming& out) {
    out.has_error = true;
    if (src.peek() != Token::object) {
        out.error_problem = "the error member is not an object";
        return src.skip_value();
    }
    ErrorMember error;
    bool has_code = false;
    bool has_message = false;
    const bool ok = each_member(src, [&](const std::string& key) {
        if (key == "code") {
            Held code;
            if (!src.read_held(code)) return false;
            if (code.kind == Held::Kind::unsigned_int &&
                code.unsigned_int <= std::numeric_limits<std::int64_t>::max()) {
                error.code = static_cast<std::int64_t>(code.unsigned_int);
                has_code = true;
            } else if (code.kind == Held::Kind::negative_int) {
                error.code = code.negative_int;
                has_code = true;
            }
            return true;
        }
        if (key == "message") {
            if (src.peek() != Token::string) return src.skip_value();
            has_message = src.read_string(error.message, "a string");
            return has_message;
        }
        if (key == "data") {
            std::string_view data;
            if (!raw_value(src, text, data)) return false;
            error.data = std::string(data);
            return true;
        }
        return src.skip_value();
    });
    if (!ok) return false;
    if (!has_code) {
        out.error_problem = "the error object has no integer `code`";
    } else if (!has_message) {
        out.error_problem = "the error object has no string `message`";
    } else {
        out.error = std::move(error);
    }
    return true;
}

bool read_params(TextSource& src, std::string_view text, Incoming& out) {
    if (src.peek() != Token::object) return src.skip_value();
    std::optional<std::string_view> subscription;
    std::optional<std::string_view> item;
    bool error = false;
    const bool ok = each_member(src, [&](const std::string& key) {
        std::string_view raw;
        if (!raw_value(src, text, raw)) return false;
        if (key == "subscription") {
            subscription = raw;
        } else if (key == "result") {
            item = raw;
        } else if (key == "error") {
            error = true;
        }
        return true;
    });
    if (!ok) return false;
    if (subscription) {
        out.subscription = subscription_key(*subscription);
        out.item = item;
        out.subscription_error = error && !item;
    }
    return true;
}

}  // namespace

std::string request_text(std::uint64_t id, std::string_view method, const std::optional<std::string>& params) {
    std::string out;
    out.reserve(48 + method.size() + (params ? params->size() : 0));
    out.append(R"({"jsonrpc":"2.0","id":)");
    json::write_uint(out, id);
    out.append(R"(,"method":)");
    json::write_string(out, method);
    if (params) {
        out.append(R"(,"params":)");
        out.append(*params);
    }
    out.push_back('}');
    return out;
}

std::optional<std::string> subscription_key(std::string_view id_json) {
    TextSource src(id_json);
    switch (src.peek()) {
    case Token::string: {
        std::string value;
        if (!src.read_string(value, "a string") || !src.finish()) return std::nullopt;
        return "s" + value;
    }
    case Token::number: {
        Held number;
        if (!src.read_held(number) || !src.finish() || number.kind != Held::Kind::unsigned_int) return std::nullopt;
        std::string key = "n";
        json::write_uint(key, number.unsigned_int);
        return key;
    }
    default: return std::nullopt;
    }
}

std::expected<Incoming, std::string> parse_incoming(std::string_view text) {
    TextSource src(text);
    Incoming out;
    if (src.peek() != Token::object) {
        src.invalid_type("a JSON-RPC message object");
        return std::unexpected(src.error().to_string());
    }
    const bool ok = each_member(src, [&](const std::string& key) {
        if (key == "id") {
            out.has_id = true;
            Held id;
            if (!src.read_held(id)) return false;
            if (id.kind == Held::Kind::unsigned_int) out.id = id.unsigned_int;
            return true;
        }
        if (key == "result") {
            std::string_view raw;
            if (!raw_value(src, text, raw)) return false;
            out.result = raw;
            return true;
        }
        if (key == "error") return read_error_member(src, text, out);
        if (key == "params") return read_params(src, text, out);
        return src.skip_value();
    });
    if (!ok || !src.finish()) return std::unexpected(src.error().to_string());
    return out;
}

}  // namespace rulvo_rpc::client::detail
