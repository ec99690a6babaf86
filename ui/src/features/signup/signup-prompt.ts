// Offering the signup once per computer, on its own, when the person is past first-run setup or already has sites.
import { useIsMutating, useQuery } from "@tanstack/react-query";
import { useEffect } from "react";

import { sitesQuery } from "../../api/queries";
import { readSignupPrompted, setSignupPrompted } from "../../lib/flags";
import { useDialogs } from "../../stores/dialogs";

export type PromptState = {
  sitesLoaded: boolean;
  siteCount: number;
  welcome: boolean;
  dialogOpen: boolean;
  creating: boolean;
};

/** Armed once the site list loaded and setup is behind the person; never while first-run setup shows. */
export function promptArmed({ sitesLoaded, siteCount, welcome }: PromptState): boolean {
  return sitesLoaded && (welcome || siteCount > 0);
}

/**
 * Whether to prompt now: armed, and nothing else has the window. A pending creation holds the prompt back too, so a
 * failed creation can bring its form back first instead of losing it behind the prompt.
 */
export function promptNow(state: PromptState): boolean {
  return promptArmed(state) && !state.dialogOpen && !state.creating;
}

/** The automatic prompt; `welcome` is the main page's copy of the welcome flag. */
export function useSignupPrompt(welcome: boolean): void {
  const sites = useQuery(sitesQuery());
  const dialogOpen = useDialogs((state) => state.dialog !== null);
  const creating = useIsMutating({ mutationKey: ["site", "create"] }) > 0;
  const now = promptNow({
    sitesLoaded: sites.isSuccess,
    siteCount: sites.data?.length ?? 0,
    welcome,
    dialogOpen,
    creating,
  });

  useEffect(() => {
    if (!now || readSignupPrompted()) return;
    // The flag goes on first, so the prompt comes at most once whatever the person does next.
    setSignupPrompted();
    useDialogs.getState().openDialog({ kind: "signup" });
  }, [now]);
}

export function SignupPrompt({ welcome }: { welcome: boolean }) {
  useSignupPrompt(welcome);
  return null;
}
