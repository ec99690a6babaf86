#pragma once

// Helpers for the record tests: read on each road, write back, and compare texts and messages.

#include "rulvo_rpc/json/codec.hpp"
#include "rulvo_rpc/types.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace types_test {

namespace json = rulvo_rpc::json;

inline constexpr std::string_view read_ok = "<read>";

// The reader's message on each road, or "<read>" when the input reads.
template <class T>
std::string text_error(std::string_view input) {
    auto result = json::read_text<T>(input);
    return result ? std::string(read_ok) : result.error().to_string();
}

template <class T>
std::string value_error(std::string_view input) {
    auto result = json::read_value<T>(boost::json::parse(input));
    return result ? std::string(read_ok) : result.error().to_string();
}

template <class T>
std::string held_error(std::string_view input) {
    json::TextSource src(input);
    json::Held held;
    if (!src.read_held(held) || !src.finish()) return "<not JSON>";
    auto result = json::read_held<T>(held);
    return result ? std::string(read_ok) : result.error().to_string();
}

// Reads `input` as text, writes it back and compares with `expected`; the value and held roads read the same record.
template <class T>
void expect_rewrite(std::string_view input, std::string_view expected) {
    SCOPED_TRACE(std::string(input));
    const auto from_text = json::read_text<T>(input);
    ASSERT_TRUE(from_text) << from_text.error().to_string();
    EXPECT_EQ(json::to_json(*from_text), expected);

    const auto from_value = json::read_value<T>(boost::json::parse(input));
    ASSERT_TRUE(from_value) << from_value.error().to_string();
    EXPECT_TRUE(*from_value == *from_text);

    json::TextSource src(input);
    json::Held held;
    ASSERT_TRUE(src.read_held(held));
    const auto from_held = json::read_held<T>(held);
    ASSERT_TRUE(from_held) << from_held.error().to_string();
    EXPECT_TRUE(*from_held == *from_text);
}

// A canonical text reads and is written back byte for byte.
template <class T>
void expect_round_trip(std::string_view text) {
    expect_rewrite<T>(text, text);
}

struct Case {
    std::string input;
    std::string message;
};

template <class T>
void expect_text_errors(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(text_error<T>(c.input), c.message) << c.input;
}

template <class T>
void expect_value_errors(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(value_error<T>(c.input), c.message) << c.input;
}

template <class T>
void expect_held_errors(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(held_error<T>(c.input), c.message) << c.input;
}

}  // namespace types_test
