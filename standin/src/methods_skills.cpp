// The agent skill. Agents' folders are looked for under RULVO_HOME/agents, never in the user's real home.

#include "daemon_impl.hpp"
#include "folders.hpp"
#include "params.hpp"

#include "rulvo_rpc/types/skills.hpp"

#include <boost/json/serialize.hpp>

#include <array>
#include <fstream>
#include <sstream>

namespace rulvo_standin {
namespace {

namespace types = rulvo_rpc::types;
using rulvo_rpc::error::ErrorCode;
using rulvo_rpc::error::TunnelError;

// This is written as the first line of the skill file. report compares an installed file's first
// line with it to tell Installed from Outdated.
constexpr std::string_view skill_version_line = "<!-- rulvo 0.3.0-standin -->";

constexpr std::string_view skill_body = R"(---
name: rulvo
description: Give a local app an address with Rulvo: name.local on this Wi-Fi, a quick public link, or a hostname on your own domain.
---

# Rulvo

Use the `rulvo` command to share an app that runs on this computer.

- `rulvo sites` lists the sites and their state.
- `rulvo site start ID` and `rulvo site stop ID` start and stop a site.
- A site's target is the local server, for example `http://127.0.0.1:3000`.
- Local sites are `name.local` on this Wi-Fi; quick sites get a random public address each time they start;
  domain sites need an API key that reaches the domain.
)";

// Each entry ties a SkillTarget to two folders under agents_home. One entry uses different detect
// and skill folders, so its skill goes somewhere other than the folder that shows the agent is
// present.
struct Agent {
    types::SkillTarget target;
    std::string_view label;
    std::string_view detect;     // folder whose presence says the agent is installed
    std::string_view skill_dir;  // folder that holds skills/rulvo/SKILL.md
};

constexpr std::array<Agent, 4> agents{{
    {types::SkillTarget::ClaudeCode, "Claude Code", ".claude", ".claude"},
    {types::SkillTarget::Codex, "Codex", ".codex", ".agents"},
    {types::SkillTarget::Cursor, "Cursor", ".cursor", ".cursor"},
    {types::SkillTarget::Mondrel, "Mondrel", ".mondrel", ".mondrel"},
}};

// The version line comes first so that report can judge a file by reading one line.
std::string skill_text() { return fmt::format("{}\n{}", skill_version_line, skill_body); }

std::filesystem::path agents_home(const Daemon::Impl& daemon) { return daemon.config.home / "agents"; }

// The find result is dereferenced without an end check, so every SkillTarget passed in must have
// an entry in agents.
const Agent& agent_of(types::SkillTarget target) { return *std::ranges::find(agents, target, &Agent::target); }

std::filesystem::path skill_file(const Daemon::Impl& daemon, const Agent& agent) {
    return agents_home(daemon) / agent.skill_dir / "skills" / "rulvo" / "SKILL.md";
}

// States are checked in order. If a skill file exists, it is Installed when its first line matches
// and Outdated otherwise. Failing that, the detect folder gives DetectedNotInstalled, and anything
// else is NotDetected. For example, an old file with a different first line reports Outdated even
// if the detect folder is gone.
types::AgentSkill report(const Daemon::Impl& daemon, const Agent& agent) {
    const auto file = skill_file(daemon, agent);
    types::AgentSkill skill{.target = agent.target,
                            .label = std::string(agent.label),
                            .state = types::SkillState::NotDetected,
                            .path = file};
    // Filesystem query errors are absorbed into ec and read as the path not being there.
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
        std::ifstream in(file);
        std::string first;
        std::getline(in, first);
        skill.state = first == skill_version_line ? types::SkillState::Installed : types::SkillState::Outdated;
    } else if (std::filesystem::is_directory(agents_home(daemon) / agent.detect, ec)) {
        skill.state = types::SkillState::DetectedNotInstalled;
    }
    return skill;
}

std::expected<types::SkillTarget, rpc::Failure> read_target(const Call& call) {
    if (auto count = expect_params(call.params, {"target"}); !count) return std::unexpected(count.error());
    // The target goes through the same record parsing as other parameters, so an unknown value
    // fails there, before agent_of is reached.
    return record_param<types::SkillTarget>(call.params, 0, "target");
}

}  // namespace

void add_skill_methods(Daemon::Impl& daemon) {
    daemon.add("rulvo_skills", [&daemon](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        std::vector<types::AgentSkill> skills;
        for (const auto& agent : agents) skills.push_back(report(daemon, agent));
        reply(answer_record(skills));
    });

    daemon.add("rulvo_skill_text", [](const Call& call, Reply reply) {
        if (auto count = expect_params(call.params, {}); !count) return reply(std::unexpected(count.error()));
        // The text is sent as a JSON string, so serialize escapes the quotes and newlines in the
        // body.
        reply(boost::json::serialize(boost::json::value(skill_text())));
    });

    daemon.add("rulvo_skill_install", [&daemon](const Call& call, Reply reply) {
        auto target = read_target(call);
        if (!target) return reply(std::unexpected(target.error()));
        const auto& agent = agent_of(*target);
        const auto file = skill_file(daemon, agent);
        // If either step fails, the caller gets an Internal error naming the file, and nothing is
        // announced.
        if (!make_folders(file.parent_path()) || !write_file(file, skill_text(), 0644)) {
            auto error = TunnelError::make(ErrorCode::Internal, fmt::format("cannot write {}", file.string()));
            return reply(std::unexpected(rpc::Failure{error}));
        }
        daemon.announce(call, fmt::format("Installed the skill for {}", agent.label));
        // The reply is a fresh report read back from disk rather than an assumed Installed.
        reply(answer_record(report(daemon, agent)));
    });

    daemon.add("rulvo_skill_remove", [&daemon](const Call& call, Reply reply) {
        auto target = read_target(call);
        if (!target) return reply(std::unexpected(target.error()));
        const auto& agent = agent_of(*target);
        std::error_code ec;
        // The file is removed first, then its rulvo folder. Removing a folder succeeds only when
        // it is empty, and errors are ignored, so a missing skill still counts as removed.
        std::filesystem::remove(skill_file(daemon, agent), ec);
        std::filesystem::remove(skill_file(daemon, agent).parent_path(), ec);
        daemon.announce(call, fmt::format("Removed the skill for {}", agent.label));
        // After removal, the report shows DetectedNotInstalled or NotDetected, depending on
        // whether the detect folder exists.
        reply(answer_record(report(daemon, agent)));
    });
}

}  // namespace rulvo_standin
