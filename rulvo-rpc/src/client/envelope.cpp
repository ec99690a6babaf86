/*
 * Writes JSON-RPC requests and takes incoming messages apart into the fields of Incoming. Results,
 * notification items and error data are not decoded: span_of cuts each out of the message text by
 * its brackets and quotes alone. parse_incoming walks the top-level object one member at a time.
 * The id, the error fields and the subscription key are each read from their own span by a
 * separate TextSource. A fault in one of them is noted in `problem` while the walk goes on; only a
 * structural fault in the outer walk stops it.
 */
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

// The text of the value the source stands before, delimited by brackets and quotes alone; the source moves past it.
bool span_of(TextSource& src, std::string_view text, std::string_view& out) {
    // The peek comes before the offset is taken, so the offset marks where the value itself
    // begins.
    src.peek();
    const std::size_t start = src.offset();
    if (!src.skip_span()) return false;
    // The view points into `text`, so it lives only as long as the message.
    out = text.substr(start, src.offset() - start);
    return true;
}

// Keeps the first failure of a member read on its own; the walk through the message goes on past it.
void note(Incoming& out, const TextSource& reader) {
    // Only the first failure is kept; later ones are dropped.
    if (!out.problem) out.problem = reader.error().to_string();
}

// Walks the members of the object the source stands before, handing each key to `member`, which reads the value.
template <class Member>
bool each_member(TextSource& src, Member&& member) {
    if (!src.begin_object()) return false;
    for (;;) {
        std::string_view key;
        // A key read failure stops the walk, and the end of the object ends it successfully.
        switch (src.next_key(key)) {
        case Next::failed: return false;
        case Next::end: return true;
        case Next::item: {
            // The view dies with the next read; keys we look at are short.
            const std::string name(key);
            // `member` must consume the value; its false stops the whole walk.
            if (!src.enter_value() || !member(name)) return false;
        }
        }
    }
}

// The routing key of a subscription id: nothing for an id that is neither a string nor an unsigned integer; false
// when the id does not read.
bool read_key(TextSource& src, std::optional<std::string>& key) {
    // The prefix keeps kinds apart: the string id "7" becomes "s7" and the number 7 becomes "n7".
    // A negative or fractional number gives no key but still counts as read.
    switch (src.peek()) {
    case Token::string: {
        std::string value;
        // finish rejects anything after the value in the span.
        if (!src.read_string(value, "a string") || !src.finish()) return false;
        key = "s" + value;
        return true;
    }
    case Token::number: {
        Held number;
        if (!src.read_held(number) || !src.finish()) return false;
        if (number.kind == Held::Kind::unsigned_int) {
            key = "n";
            json::write_uint(*key, number.unsigned_int);
        }
        return true;
    }
    default: return true;
    }
}

// An unreadable id is only noted, and has_id stays false. An id that reads but is not an unsigned
// integer sets has_id and leaves `id` empty, so the message is taken as an answer to no call of
// ours.
bool read_id(TextSource& src, std::string_view text, Incoming& out) {
    std::string_view raw;
    if (!span_of(src, text, raw)) return false;
    TextSource reader(raw);
    Held id;
    if (!reader.read_held(id) || !reader.finish()) {
        note(out, reader);
        return true;
    }
    out.has_id = true;
    if (id.kind == Held::Kind::unsigned_int) out.id = id.unsigned_int;
    return true;
}

// has_error is set before any check, so an answer with a broken `error` is still known to have
// one.
bool read_error_member(TextSource& src, std::string_view text, Incoming& out) {
    out.has_error = true;
    if (src.peek() != Token::object) {
        out.error_problem = "the error member is not an object";
        // The non-object value is skipped so that the walk can go on.
        return src.skip_span();
    }
    ErrorMember error;
    bool has_code = false;
    bool has_message = false;
    const bool ok = each_member(src, [&](const std::string& key) {
        std::string_view raw;
        if (!span_of(src, text, raw)) return false;
        TextSource reader(raw);
        // Only integers that fit an int64 are taken: 18446744073709551615 reads as unsigned but is
        // over the limit. It leaves has_code false, as a fraction does.
        if (key == "code") {
            Held code;
            if (!reader.read_held(code) || !reader.finish()) {
                note(out, reader);
            } else if (code.kind == Held::Kind::unsigned_int &&
                       code.unsigned_int <= std::numeric_limits<std::int64_t>::max()) {
                error.code = static_cast<std::int64_t>(code.unsigned_int);
                has_code = true;
            } else if (code.kind == Held::Kind::negative_int) {
                error.code = code.negative_int;
                has_code = true;
            }
        } else if (key == "message" && reader.peek() == Token::string) {
            has_message = reader.read_string(error.message, "a string") && reader.finish();
            if (!has_message) note(out, reader);
        } else if (key == "data") {
            // `data` is kept as raw text of any JSON type.
            error.data = std::string(raw);
        }
        // Returning true keeps the walk going past a bad member.
        return true;
    });
    if (!ok) return false;
    // The code is checked first, so an object lacking both reports the missing code.
    if (!has_code) {
        out.error_problem = "the error object has no integer `code`";
    } else if (!has_message) {
        out.error_problem = "the error object has no string `message`";
    } else {
        out.error = std::move(error);
    }
    return true;
}

// What is found is kept at once, so that a notification broken further on still names its subscription.
bool read_params(TextSource& src, std::string_view text, Incoming& out) {
    // Params that are not an object are skipped and carry no notification.
    if (src.peek() != Token::object) return src.skip_span();
    bool error = false;
    const bool ok = each_member(src, [&](const std::string& key) {
        std::string_view raw;
        if (!span_of(src, text, raw)) return false;
        if (key == "subscription") {
            TextSource reader(raw);
            std::optional<std::string> subscription;
            if (read_key(reader, subscription)) {
                // The key is stored at once, before later members are read.
                out.subscription = std::move(subscription);
            } else {
                note(out, reader);
            }
        } else if (key == "result") {
            out.item = raw;
        } else if (key == "error") {
            // An error in a notification is only flagged; its content is not read.
            error = true;
        }
        return true;
    });
    // The flag is raised only for an error without a result.
    out.subscription_error = error && !out.item;
    return ok;
}

}  // namespace

std::string request_text(std::uint64_t id, std::string_view method, const std::optional<std::string>& params) {
    std::string out;
    // The 48 bytes roughly cover the fixed text; a long id or an escaped method only grows the
    // string.
    out.reserve(48 + method.size() + (params ? params->size() : 0));
    out.append(R"({"jsonrpc":"2.0","id":)");
    json::write_uint(out, id);
    out.append(R"(,"method":)");
    json::write_string(out, method);
    if (params) {
        out.append(R"(,"params":)");
        // The parameters are appended verbatim, so they must already be a JSON value.
        out.append(*params);
    }
    out.push_back('}');
    return out;
}

// Empty both when the id does not read and when it is neither a string nor an unsigned integer.
std::optional<std::string> subscription_key(std::string_view id_json) {
    TextSource src(id_json);
    std::optional<std::string> key;
    if (!read_key(src, key)) return std::nullopt;
    return key;
}

Incoming parse_incoming(std::string_view text) {
    TextSource src(text);
    Incoming out;
    // A message that is not an object yields only `problem`.
    if (src.peek() != Token::object) {
        src.invalid_type("a JSON-RPC message object");
        out.problem = src.error().to_string();
        return out;
    }
    const bool ok = each_member(src, [&](const std::string& key) {
        if (key == "id") return read_id(src, text, out);
        if (key == "result") {
            std::string_view raw;
            if (!span_of(src, text, raw)) return false;
            out.result = raw;
            return true;
        }
        if (key == "error") return read_error_member(src, text, out);
        if (key == "params") return read_params(src, text, out);
        // Other members, `jsonrpc` included, are skipped unchecked.
        return src.skip_span();
    });
    if (!ok || !src.finish()) {
        // An earlier member failure keeps its own text, and the members read before the fault stay
        // in `out`.
        if (!out.problem) out.problem = src.error().to_string();
    }
    return out;
}

}  // namespace rulvo_rpc::client::detail
