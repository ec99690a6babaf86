/*
 * Declares the agent tools that can receive the skill file, the four states the daemon reports for
 * each, and the record that pairs a tool with its label, state and path, along with their JSON
 * declarations. Each enumeration entry carries the enumerator, two spellings of its name and an
 * optional description. The record refers to both enumerations, so their declarations come before
 * its own.
 */
#pragma once

// The agent tools that load the Rulvo skill, and the daemon's report for each.

#include "rulvo_rpc/json/declare.hpp"
#include "rulvo_rpc/types/module.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace rulvo_rpc::types {

// Agent tools that load skills from a folder in the user's home.
enum class SkillTarget : std::uint8_t { ClaudeCode, Codex, Cursor, Mondrel };

// Outdated counts as installed but written by another `rulvo` version. DetectedNotInstalled and
// NotDetected tell apart a tool whose home folder exists from one that does not.
enum class SkillState : std::uint8_t { Installed, Outdated, DetectedNotInstalled, NotDetected };

// The daemon's report for one agent.
struct AgentSkill {
    // Defaults to the first enumerator; state defaults to NotDetected, the last.
    SkillTarget target = SkillTarget::ClaudeCode;
    std::string label;
    SkillState state = SkillState::NotDetected;
    std::filesystem::path path;

    // The defaulted comparison checks all four members, including the path.
    friend bool operator==(const AgentSkill&, const AgentSkill&) = default;
};

// Entries follow the enumerator order; each description gives the skill file's place and the home
// folder whose presence detects the tool.
constexpr auto json_declaration(std::type_identity<SkillTarget>) {
    using E = SkillTarget;
    return json::enumeration<E>(
        module_path, "SkillTarget", "Agent tools that load skills from a folder in the user's home.",
        {
            {E::ClaudeCode, "ClaudeCode", "claude_code", "`~/.claude/skills/rulvo/SKILL.md`, detected by `~/.claude`."},
            {E::Codex, "Codex", "codex", "`~/.agents/skills/rulvo/SKILL.md`, detected by `~/.codex`."},
            {E::Cursor, "Cursor", "cursor", "`~/.cursor/skills/rulvo/SKILL.md`, detected by `~/.cursor`."},
            {E::Mondrel, "Mondrel", "mondrel", "`~/.mondrel/skills/rulvo/SKILL.md`, detected by `~/.mondrel`."},
        });
}

constexpr auto json_declaration(std::type_identity<SkillState>) {
    using E = SkillState;
    // No type-level description; only Outdated has an entry description.
    return json::enumeration<E>(
        module_path, "SkillState", "",
        {
            {E::Installed, "Installed", "installed"},
            {E::Outdated, "Outdated", "outdated", "Installed, but written by a different `rulvo` version."},
            {E::DetectedNotInstalled, "DetectedNotInstalled", "detected_not_installed"},
            {E::NotDetected, "NotDetected", "not_detected"},
        });
}

constexpr auto json_declaration(std::type_identity<AgentSkill>) {
    using R = AgentSkill;
    // All four fields use json::field; none is declared with json::defaulted.
    return json::record<R>(module_path, "AgentSkill", "", json::field("target", &R::target),
                           json::field("label", &R::label), json::field("state", &R::state),
                           json::field("path", &R::path));
}

}  // namespace rulvo_rpc::types
