// The setup's steps per edition, and the cloudflared choice of its first step.
import type { CloudflaredInfo, Edition, Settings } from "../../bindings";

export type StepId = "welcome" | "certificate" | "key" | "finish";

export const stepLabels: Record<StepId, string> = {
  welcome: "cloudflared",
  certificate: "Local certificate",
  key: "Cloudflare",
  finish: "Finish",
};

/** The sandboxed edition skips what its sandbox does not allow; while the edition is unknown the full list applies. */
export function onboardingSteps(edition: Edition | undefined): StepId[] {
  return edition === "app_store" ? ["key", "finish"] : ["welcome", "certificate", "key", "finish"];
}

export type CloudflaredChoice = "system" | "download";

/** Before the person picks: the copy on this computer when there is one and no managed copy is in use. */
export function preselectedChoice(info: CloudflaredInfo | undefined): CloudflaredChoice {
  return info?.system_path && info.source !== "managed" ? "system" : "download";
}

/** What "Continue" starts for a choice: a settings change (if any) and whether to download. */
export function continueActions(
  choice: CloudflaredChoice,
  info: CloudflaredInfo | undefined,
  settings: Settings | undefined,
): { change?: Partial<Settings>; download: boolean } {
  if (choice === "system") {
    return { change: settings?.use_system_cloudflared ? undefined : { use_system_cloudflared: true }, download: false };
  }
  return {
    change: settings?.use_system_cloudflared ? { use_system_cloudflared: false } : undefined,
    download: info?.source !== "managed",
  };
}
