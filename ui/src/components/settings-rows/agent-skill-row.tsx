// The agent-skill file for coding agents: added for every agent that lacks it or holds an old one, or copied.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";

import { queryKeys, skillsQuery } from "../../api/queries";
import { type AgentSkill, commands, type SkillState } from "../../bindings";
import { copyText } from "../../lib/actions";
import { unwrap } from "../../lib/rpc";
import { reportError, toast } from "../../lib/toast";
import { Button } from "../ui/button";
import { SettingsRow } from "./settings-row";

const marks: Record<SkillState, string> = {
  installed: "✓",
  outdated: "needs an update",
  detected_not_installed: "not added",
  not_detected: "not found",
};

const wanted = (skill: AgentSkill) => skill.state === "detected_not_installed" || skill.state === "outdated";

function useAddSkills() {
  const queryClient = useQueryClient();
  return useMutation({
    onMutate: async (skills: AgentSkill[]) => {
      await queryClient.cancelQueries({ queryKey: queryKeys.skills });
      const saved = queryClient.getQueryData<AgentSkill[]>(queryKeys.skills);
      const adding = new Set(skills.map((s) => s.target));
      queryClient.setQueryData<AgentSkill[]>(queryKeys.skills, (list) =>
        list?.map((s) => (adding.has(s.target) ? { ...s, state: "installed" } : s)),
      );
      return { saved };
    },
    mutationFn: async (skills: AgentSkill[]) => {
      // Every install runs to its end, so the list fetched after a failure sees the ones that did land.
      const outcomes = await Promise.allSettled(skills.map((s) => unwrap(commands.skillInstall(s.target))));
      const failed = outcomes.find((o) => o.status === "rejected");
      if (failed) throw failed.reason;
      return outcomes.map((o) => (o as PromiseFulfilledResult<AgentSkill>).value);
    },
    onSuccess: (answers) => {
      queryClient.setQueryData<AgentSkill[]>(queryKeys.skills, (list) =>
        list?.map((s) => answers.find((a) => a.target === s.target) ?? s),
      );
      toast(`Added the agent skill for ${answers.map((a) => a.label).join(", ")}`, "success");
    },
    onError: (error, _skills, rollback) => {
      if (rollback?.saved) queryClient.setQueryData(queryKeys.skills, rollback.saved);
      // No event reports skills: what did install shows only after a fetch.
      void queryClient.invalidateQueries({ queryKey: queryKeys.skills });
      reportError(error);
    },
  });
}

async function copySkillText() {
  let text: string;
  try {
    text = await unwrap(commands.skillText());
  } catch (error) {
    reportError(error);
    return;
  }
  await copyText(text, "SKILL.md");
}

export function AgentSkillRow() {
  const skills = useQuery(skillsQuery());
  const add = useAddSkills();
  const list = skills.data ?? [];
  const toAdd = list.filter(wanted);
  const description = (
    <>
      Teaches coding agents to use Rulvo.
      {list.length > 0 && (
        <>
          <br />
          {list.map((s) => `${s.label} ${marks[s.state]}`).join(" · ")}
        </>
      )}
    </>
  );
  return (
    <SettingsRow title="Agent skill" description={description}>
      {toAdd.length > 0 && (
        <Button size="sm" disabled={add.isPending} onClick={() => add.mutate(toAdd)}>
          Add for {toAdd.map((s) => s.label).join(", ")}
        </Button>
      )}
      <Button size="sm" onClick={() => void copySkillText()}>
        Copy SKILL.md
      </Button>
    </SettingsRow>
  );
}
