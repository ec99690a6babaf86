// The rows that are one switch each: open at login, and the daemon's boolean settings.
import { useQuery } from "@tanstack/react-query";

import { useLaunchAtLoginMutation } from "../../api/mutations/app";
import { useSettingsMutation } from "../../api/mutations/settings";
import { launchAtLoginQuery, settingsQuery } from "../../api/queries";
import { commands, type Settings } from "../../bindings";
import { Switch } from "../ui/switch";
import { SettingsRow } from "./settings-row";

export function OpenAtLoginRow() {
  const enabled = useQuery(launchAtLoginQuery());
  const change = useLaunchAtLoginMutation();
  return (
    <SettingsRow title="Open at login" description="Your tunnels come back after a restart.">
      <Switch checked={enabled.data ?? false} label="Open at login" onCheckedChange={(on) => change.mutate(on)} />
    </SettingsRow>
  );
}

type BooleanSetting = "notify_on_down" | "usage_counts" | "auto_install_updates";

function SettingSwitchRow(props: {
  title: string;
  description: string;
  field: BooleanSetting;
  onChanged?: (on: boolean) => void;
}) {
  const settings = useQuery(settingsQuery());
  const change = useSettingsMutation();
  const set = (on: boolean) => {
    const patch: Partial<Settings> = { [props.field]: on };
    change.mutate(patch);
    props.onChanged?.(on);
  };
  return (
    <SettingsRow title={props.title} description={props.description}>
      <Switch
        checked={settings.data?.[props.field] ?? false}
        disabled={settings.data === undefined}
        label={props.title}
        onCheckedChange={set}
      />
    </SettingsRow>
  );
}

export function NotifyRow() {
  return (
    <SettingSwitchRow
      title="Tell me when a tunnel stops working"
      description="A notification names the tunnel and what went wrong."
      field="notify_on_down"
    />
  );
}

// Turning automatic updates off drops an update already downloaded, whether or not there is one.
function discardOnOff(on: boolean) {
  if (!on) commands.updateDiscard().catch(() => undefined);
}

export function AutoUpdateRow() {
  return (
    <SettingSwitchRow
      title="Install updates automatically"
      description="Download new versions in the background and install them when you quit. When off, Rulvo asks first."
      field="auto_install_updates"
      onChanged={discardOnOff}
    />
  );
}

export function UsageCountsRow() {
  return (
    <SettingSwitchRow
      title="Share anonymous usage counts"
      description="Once a day: Rulvo's version, your system and how many tunnels you started. No names, addresses, keys or IDs."
      field="usage_counts"
    />
  );
}
