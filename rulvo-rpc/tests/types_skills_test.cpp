// Agent skills.

#include "types_support.hpp"

namespace {

using namespace types_test;
using namespace rulvo_rpc::types;

// Tail of the unknown-variant message for SkillTarget, listing its four wire strings.
constexpr std::string_view targets_expected = "expected one of `claude_code`, `codex`, `cursor`, `mondrel`";
// The same tail for the state of an AgentSkill.
constexpr std::string_view states_expected =
    "expected one of `installed`, `outdated`, `detected_not_installed`, `not_detected`";

TEST(AgentSkills, RoundTrip) {
    // Covers each target and each state once, in the order the expected lists give them.
    expect_round_trip<std::vector<AgentSkill>>(
        R"([{"target":"claude_code","label":"Claude Code","state":"installed","path":"/home/u/.claude/skills/rulvo/SKILL.md"},)"
        R"({"target":"codex","label":"Codex","state":"outdated","path":"/home/u/.agents/skills/rulvo/SKILL.md"},)"
        R"({"target":"cursor","label":"Cursor","state":"detected_not_installed","path":"/home/u/.cursor/skills/rulvo"},)"
        R"({"target":"mondrel","label":"Mondrel","state":"not_detected","path":""}])");
    // The positional form takes four values and accepts the one-key map form for the nested state;
    // the writer uses the object form with a bare string.
    expect_rewrite<AgentSkill>(R"(["codex","Codex",{"installed":null},"/p"])",
                               R"({"target":"codex","label":"Codex","state":"installed","path":"/p"})");
}

TEST(AgentSkills, SkillTargetFromTheArgument) {
    // The argument reads from the parsed value; the daemon parameter is its wire string.
    const auto mondrel = json::read_value<SkillTarget>(boost::json::parse(R"("mondrel")"));
    ASSERT_TRUE(mondrel);
    EXPECT_EQ(*mondrel, SkillTarget::Mondrel);
    std::string params = "[";
    json::write(params, *mondrel);
    params += "]";
    EXPECT_EQ(params, R"(["mondrel"])");
    // The one-key map form and a name with an underscore both read on the value road.
    EXPECT_EQ(json::read_value<SkillTarget>(boost::json::parse(R"({"cursor":null})")), SkillTarget::Cursor);
    EXPECT_EQ(json::read_value<SkillTarget>(boost::json::parse(R"("claude_code")")), SkillTarget::ClaudeCode);

    // Only a string or a single-key map is accepted. The key must match a variant exactly,
    // including case, and its value must be null; an empty map counts as not having a single key.
    // On the text road below the same cases gain a column, and a bare number gives a different
    // message than here.
    expect_value_errors<SkillTarget>({
        {R"("Codex")", "unknown variant `Codex`, " + std::string(targets_expected)},
        {R"({"cursor":true})", "invalid type: boolean `true`, expected unit"},
        {R"({"cursor":null,"codex":null})", "invalid value: map, expected map with a single key"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"Cursor":null})", "unknown variant `Cursor`, " + std::string(targets_expected)},
        {"0", "invalid type: integer `0`, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
        {"true", "invalid type: boolean `true`, expected string or map"},
        {R"(["codex"])", "invalid type: sequence, expected string or map"},
    });
    // The same forms on the text road.
    expect_text_errors<SkillTarget>({
        {R"("Codex")", "unknown variant `Codex`, " + std::string(targets_expected) + " at line 1 column 7"},
        {R"({"cursor":true})", "invalid type: boolean `true`, expected unit at line 1 column 14"},
        {"0", "expected value at line 1 column 1"},
    });
}

// Errors inside a list answer carry the column within the whole text. For the Installed case, the
// opening bracket, brace and target take 19 characters, label 16 and the state key 8, so the
// quoted variant ends at 54.
TEST(AgentSkills, AnswerErrors) {
    expect_text_errors<std::vector<AgentSkill>>({
        {R"([{"target":"codex","label":"Codex","state":"Installed","path":"/p"}])",
         "unknown variant `Installed`, " + std::string(states_expected) + " at line 1 column 54"},
        {R"([{"target":"codex","label":"Codex","state":"installed"}])", "missing field `path` at line 1 column 55"},
        {R"([["codex","Codex","installed"]])",
         "invalid length 3, expected struct AgentSkill with 4 elements at line 1 column 30"},
        {R"([{"target":"codex","target":"codex"}])", "duplicate field `target` at line 1 column 27"},
        {R"([{"target":"copilot"}])",
         "unknown variant `copilot`, " + std::string(targets_expected) + " at line 1 column 20"},
    });
}

}  // namespace
