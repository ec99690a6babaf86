/*
 * TreeSource walks an in-memory JSON tree, either a boost::json::value or a Held copy, through the
 * pull-style reader calls a decoder makes, and NodeAccess adapts each node type to those calls.
 * m_current points at the value being read. begin_object or begin_array pushes a Frame holding the
 * container and its next index, and each next_key or next_element moves m_current to the next
 * child until the frame is popped at the end. The first failure is sticky: fail_here keeps only
 * the first message, and later reads return false or Next::failed without touching the tree.
 */
#include "rulvo_rpc/json/tree_source.hpp"

#include "rulvo_rpc/json/messages.hpp"

#include <fmt/format.h>
#include <boost/json/value.hpp>

namespace rulvo_rpc::json {

namespace {

// What a reader needs to know of one node of each kind of tree.
template <class Node>
struct NodeAccess;

// Adapter for boost::json trees. Numbers are normalised so that a non-negative int64 counts as
// unsigned, just as Held stores them.
template <>
struct NodeAccess<boost::json::value> {
    using Node = boost::json::value;
    // On surplus array elements a general value names the array's length against this text.
    static std::string surplus_expecting(std::size_t) { return "fewer elements in array"; }

    // Every kind is listed; Token::other is returned only for a kind value outside the
    // enumeration.
    static Token token(const Node& node) noexcept {
        switch (node.kind()) {
        case boost::json::kind::null: return Token::null;
        case boost::json::kind::bool_: return Token::boolean;
        case boost::json::kind::int64:
        case boost::json::kind::uint64:
        case boost::json::kind::double_: return Token::number;
        case boost::json::kind::string: return Token::string;
        case boost::json::kind::array: return Token::array;
        case boost::json::kind::object: return Token::object;
        }
        return Token::other;
    }
    static bool boolean(const Node& node) { return node.get_bool(); }
    static std::string_view string(const Node& node) { return node.get_string(); }
    // Shared by arrays and objects; anything that is not an array is read as an object, so callers
    // pass only containers.
    static std::size_t size(const Node& node) {
        return node.is_array() ? node.get_array().size() : node.get_object().size();
    }
    static const Node& item(const Node& node, std::size_t i) { return node.get_array()[i]; }
    // Object members are indexed by position through the object's iterators, in its iteration
    // order.
    static std::string_view key(const Node& node, std::size_t i) { return node.get_object().begin()[i].key(); }
    static const Node& member(const Node& node, std::size_t i) { return node.get_object().begin()[i].value(); }

    // Integers that fit are unsigned or negative; everything else is floating point.
    static ValueDescription number(const Node& node, std::uint64_t& unsigned_int, bool& is_unsigned,
                                   bool& is_negative) {
        // A uint64 or a non-negative int64 sets is_unsigned and unsigned_int, and a negative int64
        // sets only is_negative. A double sets neither, which read_uint treats as a type mismatch.
        is_unsigned = is_negative = false;
        if (node.is_uint64()) {
            is_unsigned = true;
            unsigned_int = node.get_uint64();
            return ValueDescription::unsigned_int(unsigned_int);
        }
        if (node.is_int64()) {
            const std::int64_t value = node.get_int64();
            if (value >= 0) {
                is_unsigned = true;
                unsigned_int = static_cast<std::uint64_t>(value);
                return ValueDescription::unsigned_int(unsigned_int);
            }
            is_negative = true;
            return ValueDescription::negative_int(value);
        }
        return ValueDescription::floating(node.get_double());
    }

    // Makes a deep copy into Held: containers recurse child by child, and object keys are copied
    // into owned strings with member order kept. Items and members are appended, so out should
    // start default-constructed, as read_keyed's held does.
    static void hold(const Node& node, Held& out) {
        switch (node.kind()) {
        case boost::json::kind::null: out.kind = Held::Kind::null; break;
        case boost::json::kind::bool_:
            out.kind = Held::Kind::boolean;
            out.boolean = node.get_bool();
            break;
        case boost::json::kind::uint64:
            out.kind = Held::Kind::unsigned_int;
            out.unsigned_int = node.get_uint64();
            break;
        case boost::json::kind::int64:
            if (node.get_int64() >= 0) {
                out.kind = Held::Kind::unsigned_int;
                out.unsigned_int = static_cast<std::uint64_t>(node.get_int64());
            } else {
                out.kind = Held::Kind::negative_int;
                out.negative_int = node.get_int64();
            }
            break;
        case boost::json::kind::double_:
            out.kind = Held::Kind::floating;
            out.floating = node.get_double();
            break;
        case boost::json::kind::string:
            out.kind = Held::Kind::string;
            out.string = node.get_string();
            break;
        case boost::json::kind::array:
            out.kind = Held::Kind::array;
            for (const auto& item : node.get_array()) hold(item, out.items.emplace_back());
            break;
        case boost::json::kind::object:
            out.kind = Held::Kind::object;
            for (const auto& member : node.get_object())
                hold(member.value(), out.members.emplace_back(HeldMember{std::string(member.key()), Held{}}).value);
            break;
        }
    }
};

// Adapter for Held trees, which already store the numeric kind, so number only reads it back.
template <>
struct NodeAccess<Held> {
    using Node = Held;
    // 2 gives "2 elements in sequence"; 1 gives the singular form.
    static std::string surplus_expecting(std::size_t count) {
        return count == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", count);
    }

    static Token token(const Node& node) noexcept {
        switch (node.kind) {
        case Held::Kind::null: return Token::null;
        case Held::Kind::boolean: return Token::boolean;
        case Held::Kind::unsigned_int:
        case Held::Kind::negative_int:
        case Held::Kind::floating: return Token::number;
        case Held::Kind::string: return Token::string;
        case Held::Kind::array: return Token::array;
        case Held::Kind::object: return Token::object;
        }
        return Token::other;
    }
    static bool boolean(const Node& node) { return node.boolean; }
    static std::string_view string(const Node& node) { return node.string; }
    static std::size_t size(const Node& node) {
        return node.kind == Held::Kind::array ? node.items.size() : node.members.size();
    }
    static const Node& item(const Node& node, std::size_t i) { return node.items[i]; }
    static std::string_view key(const Node& node, std::size_t i) { return node.members[i].key; }
    static const Node& member(const Node& node, std::size_t i) { return node.members[i].value; }

    static ValueDescription number(const Node& node, std::uint64_t& unsigned_int, bool& is_unsigned,
                                   bool& is_negative) {
        is_unsigned = node.kind == Held::Kind::unsigned_int;
        is_negative = node.kind == Held::Kind::negative_int;
        if (is_unsigned) {
            unsigned_int = node.unsigned_int;
            return ValueDescription::unsigned_int(unsigned_int);
        }
        if (is_negative) return ValueDescription::negative_int(node.negative_int);
        return ValueDescription::floating(node.floating);
    }

    // Holding a Held is a plain copy by assignment.
    static void hold(const Node& node, Held& out) { out = node; }
};

// Only the kind and any scalar value are described; containers become sequence or map with no
// contents. Anything that is not null, boolean, number, string or array, including Token::other,
// is described as a map.
template <class Node>
ValueDescription describe(const Node& node) {
    using A = NodeAccess<Node>;
    switch (A::token(node)) {
    case Token::null: return ValueDescription::null();
    case Token::boolean: return ValueDescription::boolean(A::boolean(node));
    case Token::number: {
        std::uint64_t ignored = 0;
        bool is_unsigned = false;
        bool is_negative = false;
        return A::number(node, ignored, is_unsigned, is_negative);
    }
    case Token::string: return ValueDescription::string(A::string(node));
    case Token::array: return ValueDescription::sequence();
    default: return ValueDescription::map();
    }
}

}  // namespace

template <class Node>
Token TreeSource<Node>::peek() const noexcept {
    return NodeAccess<Node>::token(*m_current);
}

// Always returns false, so callers can write return fail_here(...). Once one failure is recorded,
// later messages are dropped.
template <class Node>
bool TreeSource<Node>::fail_here(std::string message) {
    if (m_failed) return false;
    m_failed = true;
    m_message = std::move(message);
    return false;
}

// Describes the node under the cursor, so it must be called before the cursor moves on.
template <class Node>
bool TreeSource<Node>::invalid_type(std::string_view expecting) {
    if (m_failed) return false;
    return fail_here(invalid_type_message(describe(*m_current), expecting));
}

// Does not inspect the node; the Event reader calls it only after peek() returned Token::null.
template <class Node>
bool TreeSource<Node>::read_null() {
    return !m_failed;
}

template <class Node>
bool TreeSource<Node>::read_bool(bool& out, std::string_view expecting) {
    if (m_failed) return false;
    if (peek() != Token::boolean) return invalid_type(expecting);
    out = NodeAccess<Node>::boolean(*m_current);
    return true;
}

// With max 255: 300 and -3 have the right type but a wrong value, while 2.5 is a wrong type.
// Booleans, strings and containers are caught by the token check before number is called.
template <class Node>
bool TreeSource<Node>::read_uint(std::uint64_t& out, std::uint64_t max, std::string_view expecting) {
    if (m_failed) return false;
    if (peek() != Token::number) return invalid_type(expecting);
    std::uint64_t value = 0;
    bool is_unsigned = false;
    bool is_negative = false;
    const ValueDescription found = NodeAccess<Node>::number(*m_current, value, is_unsigned, is_negative);
    if (is_unsigned && value <= max) {
        out = value;
        return true;
    }
    if (is_unsigned || is_negative) return fail_here(invalid_value_message(found, expecting));
    return fail_here(invalid_type_message(found, expecting));
}

// out views the tree's own string storage, so it is valid only while the tree lives; read_string
// copies it.
template <class Node>
bool TreeSource<Node>::read_str(std::string_view& out, std::string_view expecting) {
    if (m_failed) return false;
    if (peek() != Token::string) return invalid_type(expecting);
    out = NodeAccess<Node>::string(*m_current);
    return true;
}

template <class Node>
bool TreeSource<Node>::read_string(std::string& out, std::string_view expecting) {
    std::string_view view;
    if (!read_str(view, expecting)) return false;
    out.assign(view);
    return true;
}

// Copies the whole current subtree; the cursor does not move.
template <class Node>
bool TreeSource<Node>::read_held(Held& out) {
    if (m_failed) return false;
    NodeAccess<Node>::hold(*m_current, out);
    return true;
}

// Pushes the current node as a container without checking its kind; Codec<Event>::read peeks for
// an object first. begin_array reuses this because a Frame is the same for both.
template <class Node>
bool TreeSource<Node>::begin_object() {
    if (m_failed) return false;
    m_stack.push_back(Frame{m_current, 0});
    return true;
}

// Gives the key at the frame's index and moves m_current to its value. Once every member has been
// handed out, the frame is popped and Next::end returned, so every begin must be followed by next
// calls up to the end, or by end_fixed_array.
template <class Node>
Next TreeSource<Node>::next_key(std::string_view& key) {
    if (m_failed) return Next::failed;
    Frame& frame = m_stack.back();
    if (frame.index == NodeAccess<Node>::size(*frame.node)) {
        m_stack.pop_back();
        return Next::end;
    }
    key = NodeAccess<Node>::key(*frame.node, frame.index);
    m_current = &NodeAccess<Node>::member(*frame.node, frame.index);
    ++frame.index;
    return Next::item;
}

template <class Node>
bool TreeSource<Node>::begin_array() {
    return begin_object();
}

// Same walk as next_key for array elements, without a key.
template <class Node>
Next TreeSource<Node>::next_element() {
    if (m_failed) return Next::failed;
    Frame& frame = m_stack.back();
    if (frame.index == NodeAccess<Node>::size(*frame.node)) {
        m_stack.pop_back();
        return Next::end;
    }
    m_current = &NodeAccess<Node>::item(*frame.node, frame.index);
    ++frame.index;
    return Next::item;
}

// Pops the frame whatever the result. It succeeds only when next_element took every element; an
// array of 3 read as 2 fails with length 3 and the count-based text from surplus_expecting.
template <class Node>
bool TreeSource<Node>::end_fixed_array(std::size_t count) {
    if (m_failed) return false;
    const Frame frame = m_stack.back();
    m_stack.pop_back();
    const std::size_t length = NodeAccess<Node>::size(*frame.node);
    if (frame.index == length) return true;
    return fail_here(invalid_length_message(length, NodeAccess<Node>::surplus_expecting(count)));
}

// Accepts exactly one member, returns its key, and keeps its value in m_variant_value for
// variant_object_value, which must be called after it.
template <class Node>
bool TreeSource<Node>::variant_object_key(std::string_view& key) {
    if (m_failed) return false;
    const Node& node = *m_current;
    // A map of another size is the right type with the wrong value.
    if (NodeAccess<Node>::size(node) != 1)
        return fail_here(invalid_value_message(ValueDescription::map(), "map with a single key"));
    key = NodeAccess<Node>::key(node, 0);
    m_variant_value = &NodeAccess<Node>::member(node, 0);
    return true;
}

// Only null is accepted as the variant's value; any other value fails as a type mismatch against
// "unit".
template <class Node>
bool TreeSource<Node>::variant_object_value() {
    if (m_failed) return false;
    if (NodeAccess<Node>::token(*m_variant_value) == Token::null) return true;
    return fail_here(invalid_type_message(describe(*m_variant_value), "unit"));
}

// Member definitions live in this file, so these two node types are the only ones TreeSource can
// be used with.
template class TreeSource<boost::json::value>;
template class TreeSource<Held>;

}  // namespace rulvo_rpc::json
