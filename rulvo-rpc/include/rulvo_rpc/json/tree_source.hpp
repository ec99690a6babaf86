/*
 * TreeSource reads from a tree that is already parsed, with the same operations TextSource offers,
 * so one reader can walk either a general JSON value or a Held value. Failures keep a message
 * only. The fix operations do nothing, and the colon and skip steps only report whether reading
 * has failed.
 */
#pragma once

#include "rulvo_rpc/json/held.hpp"
#include "rulvo_rpc/json/read_error.hpp"
#include "rulvo_rpc/json/source.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace boost::json {
// Declared only, so including this header does not pull in the JSON library.
class value;
}

namespace rulvo_rpc::json {

// Reads records out of an already parsed tree: a general JSON value (the form command arguments arrive in) or a held
// value. The operations mirror TextSource's; a tree has no positions, so its failures carry none.
template <class Node>
class TreeSource {
public:
    // error() always gives line and column 0 here, so ReadError::to_string prints the bare
    // message.
    static constexpr bool has_positions = false;

    explicit TreeSource(const Node& root) noexcept : m_current(&root) {}

    Token peek() const noexcept;
    // A tree holds one value and nothing after it, so finishing only reports an earlier failure.
    bool finish() const noexcept { return !m_failed; }

    bool read_null();
    bool read_bool(bool& out, std::string_view expecting);
    bool read_uint(std::uint64_t& out, std::uint64_t max, std::string_view expecting);
    bool read_string(std::string& out, std::string_view expecting);
    bool read_str(std::string_view& out, std::string_view expecting);
    bool read_held(Held& out);

    bool invalid_type(std::string_view expecting);
    bool fail_here(std::string message);
    // A tree has no position to fix later, so this is the same as failing at once.
    bool fail_later(std::string message) { return fail_here(std::move(message)); }

    bool begin_object();
    Next next_key(std::string_view& key);
    // There is no colon to consume and no text to move past in a tree.
    bool enter_value() const noexcept { return !m_failed; }
    bool skip_value() const noexcept { return !m_failed; }
    void fix_in_object() const noexcept {}

    bool begin_array();
    Next next_element();
    bool end_fixed_array(std::size_t count);
    void fix_in_array() const noexcept {}

    template <class Match>
    bool read_variant_object(Match&& match) {
        std::string_view key;
        if (!variant_object_key(key)) return false;
        // A key that does not match leaves the failure to `match`, which fails the source itself.
        if (!match(key)) return false;
        return variant_object_value();
    }
    bool not_a_variant() { return invalid_type("string or map"); }

    [[nodiscard]] bool failed() const noexcept { return m_failed; }
    [[nodiscard]] ReadError error() const { return ReadError{m_message, 0, 0}; }

private:
    // The container being walked and a position inside it.
    struct Frame {
        const Node* node;
        std::size_t index;
    };

    bool variant_object_key(std::string_view& key);
    bool variant_object_value();

    const Node* m_current;
    const Node* m_variant_value = nullptr;
    std::vector<Frame> m_stack;
    bool m_failed = false;
    std::string m_message;
};

using ValueSource = TreeSource<boost::json::value>;
using HeldSource = TreeSource<Held>;

// These instantiations are compiled elsewhere; code that includes this header does not instantiate
// them again.
extern template class TreeSource<boost::json::value>;
extern template class TreeSource<Held>;

}  // namespace rulvo_rpc::json
