#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rulvo_rpc::json {

struct HeldMember;

// A parsed JSON value held for later reading. Unlike a general JSON tree it keeps object members in the order they
// came, repeated keys included, and integers as unsigned, negative or floating, so a later read sees what the text
// held.
struct Held {
    enum class Kind : std::uint8_t { null, boolean, unsigned_int, negative_int, floating, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    std::uint64_t unsigned_int = 0;
    std::int64_t negative_int = 0;
    double floating = 0;
    std::string string;
    std::vector<Held> items;
    std::vector<HeldMember> members;
};

struct HeldMember {
    std::string key;
    Held value;
};

}  // namespace rulvo_rpc::json
