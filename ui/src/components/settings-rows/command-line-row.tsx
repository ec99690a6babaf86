// The `rulvo` command on the PATH: installed through the administrator prompt, or removed again.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";

import { cliQuery, queryKeys } from "../../api/queries";
import { commands, type CliInstall, type CliState } from "../../bindings";
import { unwrap } from "../../lib/rpc";
import { reportError } from "../../lib/toast";
import { Button } from "../ui/button";
import { SettingsRow } from "./settings-row";

const descriptions: Record<CliState, string> = {
  installed: "Run rulvo from your terminal.",
  not_installed: "Run rulvo from your terminal.",
  other_binary: "Another rulvo command is already on your PATH.",
  unsupported: "Not available on this computer yet. Coding agents can still use the agent skill.",
};

function useCliChange(call: () => ReturnType<typeof commands.cliInstall>) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: () => unwrap(call()),
    onSuccess: (state: CliInstall) => queryClient.setQueryData(queryKeys.cli, state),
    onError: reportError,
  });
}

export function CommandLineRow() {
  const cli = useQuery(cliQuery());
  const install = useCliChange(() => commands.cliInstall());
  const remove = useCliChange(() => commands.cliUninstall());
  const state = cli.data?.state;
  return (
    <SettingsRow
      title="Command line"
      description={state ? descriptions[state] : "Checking…"}
      detail={state === "installed" ? cli.data?.link : undefined}
    >
      {state === "not_installed" && (
        <Button size="sm" disabled={install.isPending} onClick={() => install.mutate()}>
          Install
        </Button>
      )}
      {state === "installed" && (
        <>
          <span className="settings-row-installed">✓ Installed</span>
          <Button
            size="sm"
            aria-label="Remove the rulvo command"
            disabled={remove.isPending}
            onClick={() => remove.mutate()}
          >
            Remove
          </Button>
        </>
      )}
    </SettingsRow>
  );
}
