#pragma once

// Reading positional parameters. A parameter that does not read is the standard "invalid params" error naming it.

#include "rpc.hpp"

#include "rulvo_rpc/json/api.hpp"

#include <fmt/format.h>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace rulvo_standin {

// Checks the count against the names of the expected parameters.
[[nodiscard]] inline std::expected<void, rpc::Failure> expect_params(const boost::json::array& params,
                                                                     std::initializer_list<std::string_view> names) {
    if (params.size() == names.size()) return {};
    return std::unexpected(rpc::invalid_params(
        fmt::format("expected {} parameter{}, got {}", names.size(), names.size() == 1 ? "" : "s", params.size())));
}

[[nodiscard]] inline std::expected<std::string, rpc::Failure> text_param(const boost::json::array& params,
                                                                         std::size_t index, std::string_view name) {
    const auto* text = params.at(index).if_string();
    if (!text) return std::unexpected(rpc::invalid_params(fmt::format("`{}` must be a string", name)));
    return std::string(*text);
}

// A declared record or enumeration, read with the shared readers.
template <class T>
[[nodiscard]] std::expected<T, rpc::Failure> record_param(const boost::json::array& params, std::size_t index,
                                                          std::string_view name) {
    auto value = rulvo_rpc::json::read_value<T>(params.at(index));
    if (!value) return std::unexpected(rpc::invalid_params(fmt::format("`{}`: {}", name, value.error().to_string())));
    return std::move(*value);
}

}  // namespace rulvo_standin
