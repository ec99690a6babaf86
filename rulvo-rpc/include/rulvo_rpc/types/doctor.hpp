/*
 * A DoctorReport is a list of DoctorCheck entries, each holding a CheckStatus, a label and an
 * optional hint. All three types reach the json layer through their own json_declaration
 * overloads.
 */
#pragma once

// The daemon's diagnostics report.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/types/module.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rulvo_rpc::types {

// A default DoctorCheck is Ok, so a check must set Warn or Error explicitly.
enum class CheckStatus : std::uint8_t { Ok, Warn, Error };

struct DoctorCheck {
    CheckStatus status = CheckStatus::Ok;
    std::string label;
    // hint may be absent, so a check can carry a label alone.
    std::optional<std::string> hint;

    friend bool operator==(const DoctorCheck&, const DoctorCheck&) = default;
};

struct DoctorReport {
    // An empty vector is still a valid report.
    std::vector<DoctorCheck> checks;

    friend bool operator==(const DoctorReport&, const DoctorReport&) = default;
};

constexpr auto json_declaration(std::type_identity<CheckStatus>) {
    using E = CheckStatus;
    return json::enumeration<E>(module_path, "CheckStatus", "",
                                {{E::Ok, "Ok", "ok"}, {E::Warn, "Warn", "warn"}, {E::Error, "Error", "error"}});
}

constexpr auto json_declaration(std::type_identity<DoctorCheck>) {
    using R = DoctorCheck;
    return json::record<R>(module_path, "DoctorCheck", "", json::field("status", &R::status),
                           json::field("label", &R::label), json::field("hint", &R::hint));
}

constexpr auto json_declaration(std::type_identity<DoctorReport>) {
    using R = DoctorReport;
    return json::record<R>(module_path, "DoctorReport", "", json::field("checks", &R::checks));
}

}  // namespace rulvo_rpc::types
