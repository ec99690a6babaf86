/*
 * Instantiates the JSON codec for the skill target, skill state and agent skill types.
 */
#include "rulvo_rpc/types/skills.hpp"

#include "rulvo_rpc/json/codec.hpp"

RULVO_JSON_INSTANTIATE(rulvo_rpc::types::SkillTarget);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::SkillState);
RULVO_JSON_INSTANTIATE(rulvo_rpc::types::AgentSkill);
