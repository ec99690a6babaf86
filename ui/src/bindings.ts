// Command and event bindings of the desktop application. Generated: do not edit.
// Stand-in written to the generator's contract until the generated file replaces it; regenerate with the desktop
// build's bindings generator.
import { invoke, listen, type UnlistenFn, type BridgeEvent } from "./lib/bridge";

export type ErrorCode =
  | "usage"
  | "not_found"
  | "already_exists"
  | "daemon_down"
  | "token_revoked"
  | "missing_permission"
  | "no_account"
  | "conflict"
  | "cloudflared_missing"
  | "cloudflared"
  | "rate_limited"
  | "origin_unreachable"
  | "network"
  | "cloudflare_api"
  | "internal";

export type TunnelError = { code: ErrorCode; message: string; hint?: string | null; account?: string | null };

export type ClientKind = "desktop" | "cli" | "daemon";
export type ClientInfo = { kind: ClientKind; name?: string | null };

export type SiteKind = "local" | "quick" | "domain";
export type SiteStatus = "starting" | "running" | "stopped" | "app_not_running" | "failed" | "rate_limited";
export type TunnelProblem = { code: ErrorCode; message: string; retry_at?: string | null };
export type Site = {
  id: string;
  kind: SiteKind;
  address?: string | null;
  urls: string[];
  target: string;
  status: SiteStatus;
  enabled: boolean;
  auto_start: boolean;
  account?: CloudflareAccountRef | null;
  key?: string | null;
  started_at?: string | null;
  problem?: TunnelProblem | null;
  started_by: ClientInfo;
  requests: number;
};
export type CreateSite = { kind: SiteKind; name?: string | null; target: string; auto_start?: boolean };
export type UpdateSite = { target?: string | null; auto_start?: boolean | null };
export type TargetCheck = { reachable: boolean; message: string };
export type ListeningPort = { port: number; process?: string | null };

export type Permission = "tunnel_edit" | "dns_edit" | "zone_read" | "account_settings_read";
export type CloudflareAccount = {
  id: string;
  name: string;
  zone_count: number;
  tunnel_count: number;
  missing?: Permission[];
};
export type CloudflareAccountRef = { id: string; name: string };
export type Zone = { id: string; name: string; account: string; account_id?: string };
export type DomainGroup = { account: CloudflareAccountRef; key: string; zones: Zone[] };

export type CloudflaredSource = "managed" | "system" | "missing";
export type CloudflaredInfo = {
  source: CloudflaredSource;
  path?: string | null;
  version?: string | null;
  system_path?: string | null;
  system_version?: string | null;
  below_minimum: boolean;
  update_available?: string | null;
};
export type DownloadProgress = { downloaded: number; total?: number | null };

export type DaemonStatus = {
  protocol_version: number;
  version: string;
  pid: number;
  started_at: string;
  socket: string;
  cloudflared: CloudflaredInfo;
  sites_running: number;
  sites_stopped: number;
  sites_failed: number;
  clients: ClientInfo[];
  online: boolean;
};
export type Settings = {
  notify_on_down: boolean;
  use_system_cloudflared: boolean;
  cloudflared_path?: string | null;
  usage_counts?: boolean;
  auto_install_updates?: boolean;
};
export type SignupRequest = { name: string; email: string; consent_text: string };

export type CheckStatus = "ok" | "warn" | "error";
export type DoctorCheck = { status: CheckStatus; label: string; hint?: string | null };
export type DoctorReport = { checks: DoctorCheck[] };

export type AccountHealth = "connected" | "needs_scope" | "token_revoked" | "unknown";
export type ApiKey = {
  name: string;
  added_at: string;
  accounts: CloudflareAccount[];
  health: AccountHealth;
  missing: Permission[];
};
export type AddKey = { name: string; token: string };
export type RenameKey = { from: string; to: string };
export type TokenCheck = {
  account_id: string;
  account_name: string;
  zones: Zone[];
  present: Permission[];
  missing: Permission[];
  accounts?: CloudflareAccount[];
};

export type LocalCa = {
  created: boolean;
  trusted: boolean;
  cert_path?: string | null;
  http_port?: number | null;
  https_port?: number | null;
  lan_ip?: string | null;
};

export type LogLevel = "debug" | "info" | "warn" | "error";
export type LogLine = { at: string; level: LogLevel; source: string; message: string };
export type LogQuery = {
  source?: string | null;
  level?: LogLevel | null;
  contains?: string | null;
  tail?: number | null;
};

export type SkillTarget = "claude_code" | "codex" | "cursor" | "mondrel";
export type SkillState = "installed" | "outdated" | "detected_not_installed" | "not_detected";
export type AgentSkill = { target: SkillTarget; label: string; state: SkillState; path: string };

export type Event =
  | { type: "site_changed"; data: Site }
  | { type: "site_removed"; data: { id: string } }
  | { type: "log"; data: LogLine }
  | { type: "download_progress"; data: DownloadProgress }
  | { type: "cloudflared_changed"; data: CloudflaredInfo }
  | { type: "keys_changed" }
  | { type: "settings_changed"; data: Settings }
  | { type: "local_ca_changed"; data: LocalCa }
  | { type: "action"; data: { by: ClientInfo; description: string } }
  | { type: "online"; data: { online: boolean } }
  | { type: "daemon_stopping" };

export type ConnectionState = "connected" | "connecting" | "down";
export type DaemonConnection = { state: ConnectionState; error: string | null };
export type DaemonEvent = Event;
export type FollowedLog = { follow: number; line: LogLine };
export type Navigate = { to: string };
export type Edition = "direct" | "app_store";
export type CliState = "installed" | "not_installed" | "other_binary" | "unsupported";
export type CliInstall = { state: CliState; link: string | null; target: string | null };
export type AvailableUpdate = { version: string; notes: string | null; downloaded: boolean };
export type UpdateProgress = DownloadProgress;
export type UpdateRequested = { version: string };

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

async function typed<T>(command: string, args: Record<string, unknown>): Promise<Result<T, TunnelError>> {
  try {
    return { status: "ok", data: await invoke<T>(command, args) };
  } catch (e) {
    if (e instanceof Error) throw e;
    return { status: "error", error: e as TunnelError };
  }
}

export const commands = {
  async status(): Promise<Result<DaemonStatus, TunnelError>> {
    return typed("status", {});
  },
  async shutdown(): Promise<Result<null, TunnelError>> {
    return typed("shutdown", {});
  },
  async doctor(): Promise<Result<DoctorReport, TunnelError>> {
    return typed("doctor", {});
  },
  async settingsGet(): Promise<Result<Settings, TunnelError>> {
    return typed("settings_get", {});
  },
  async settingsSet(settings: Settings): Promise<Result<Settings, TunnelError>> {
    return typed("settings_set", { settings });
  },
  async portsListening(): Promise<Result<ListeningPort[], TunnelError>> {
    return typed("ports_listening", {});
  },
  async signup(request: SignupRequest): Promise<Result<null, TunnelError>> {
    return typed("signup", { request });
  },
  async cloudflaredInfo(): Promise<Result<CloudflaredInfo, TunnelError>> {
    return typed("cloudflared_info", {});
  },
  async cloudflaredInstall(): Promise<Result<CloudflaredInfo, TunnelError>> {
    return typed("cloudflared_install", {});
  },
  async cloudflaredUse(path: string | null): Promise<Result<CloudflaredInfo, TunnelError>> {
    return typed("cloudflared_use", { path });
  },
  async sites(): Promise<Result<Site[], TunnelError>> {
    return typed("sites", {});
  },
  async site(id: string): Promise<Result<Site, TunnelError>> {
    return typed("site", { id });
  },
  async siteCreate(request: CreateSite): Promise<Result<Site, TunnelError>> {
    return typed("site_create", { request });
  },
  async siteUpdate(id: string, update: UpdateSite): Promise<Result<Site, TunnelError>> {
    return typed("site_update", { id, update });
  },
  async siteStart(id: string): Promise<Result<Site, TunnelError>> {
    return typed("site_start", { id });
  },
  async siteStop(id: string): Promise<Result<Site, TunnelError>> {
    return typed("site_stop", { id });
  },
  async siteRemove(id: string): Promise<Result<null, TunnelError>> {
    return typed("site_remove", { id });
  },
  async testTarget(target: string): Promise<Result<TargetCheck, TunnelError>> {
    return typed("test_target", { target });
  },
  async logs(query: LogQuery): Promise<Result<LogLine[], TunnelError>> {
    return typed("logs", { query });
  },
  async keys(): Promise<Result<ApiKey[], TunnelError>> {
    return typed("keys", {});
  },
  async keyVerify(token: string): Promise<Result<TokenCheck, TunnelError>> {
    return typed("key_verify", { token });
  },
  async keyAdd(request: AddKey): Promise<Result<ApiKey, TunnelError>> {
    return typed("key_add", { request });
  },
  async keyReplace(request: AddKey): Promise<Result<ApiKey, TunnelError>> {
    return typed("key_replace", { request });
  },
  async keyRename(request: RenameKey): Promise<Result<ApiKey, TunnelError>> {
    return typed("key_rename", { request });
  },
  async keyRemove(name: string): Promise<Result<null, TunnelError>> {
    return typed("key_remove", { name });
  },
  async domains(): Promise<Result<DomainGroup[], TunnelError>> {
    return typed("domains", {});
  },
  async localCa(): Promise<Result<LocalCa, TunnelError>> {
    return typed("local_ca", {});
  },
  async localCaTrust(): Promise<Result<LocalCa, TunnelError>> {
    return typed("local_ca_trust", {});
  },
  async localCaRemove(): Promise<Result<LocalCa, TunnelError>> {
    return typed("local_ca_remove", {});
  },
  async skills(): Promise<Result<AgentSkill[], TunnelError>> {
    return typed("skills", {});
  },
  async skillText(): Promise<Result<string, TunnelError>> {
    return typed("skill_text", {});
  },
  async skillInstall(target: SkillTarget): Promise<Result<AgentSkill, TunnelError>> {
    return typed("skill_install", { target });
  },
  async skillRemove(target: SkillTarget): Promise<Result<AgentSkill, TunnelError>> {
    return typed("skill_remove", { target });
  },
  async appEdition(): Promise<Edition> {
    return await invoke("app_edition", {});
  },
  async daemonConnection(): Promise<DaemonConnection> {
    return await invoke("daemon_connection", {});
  },
  async daemonStart(): Promise<Result<null, TunnelError>> {
    return typed("daemon_start", {});
  },
  async revealDaemonLogs(): Promise<Result<null, TunnelError>> {
    return typed("reveal_daemon_logs", {});
  },
  async openFolder(path: string): Promise<Result<null, TunnelError>> {
    return typed("open_folder", { path });
  },
  async logsFollow(query: LogQuery): Promise<Result<number, TunnelError>> {
    return typed("logs_follow", { query });
  },
  async logsUnfollow(follow: number): Promise<null> {
    return await invoke("logs_unfollow", { follow });
  },
  async showMainWindow(to: string | null): Promise<null> {
    return await invoke("show_main_window", { to });
  },
  async quitApp(): Promise<null> {
    return await invoke("quit_app", {});
  },
  async cliStatus(): Promise<CliInstall> {
    return await invoke("cli_status", {});
  },
  async cliInstall(): Promise<Result<CliInstall, TunnelError>> {
    return typed("cli_install", {});
  },
  async cliUninstall(): Promise<Result<CliInstall, TunnelError>> {
    return typed("cli_uninstall", {});
  },
  async updateCheck(): Promise<Result<AvailableUpdate | null, TunnelError>> {
    return typed("update_check", {});
  },
  async updateDownload(): Promise<Result<AvailableUpdate | null, TunnelError>> {
    return typed("update_download", {});
  },
  async updateInstall(): Promise<Result<null, TunnelError>> {
    return typed("update_install", {});
  },
  async updateNotify(version: string): Promise<null> {
    return await invoke("update_notify", { version });
  },
  async updateDiscard(): Promise<null> {
    return await invoke("update_discard", {});
  },
};

function eventBinding<T>(name: string) {
  return {
    listen: (handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn> => listen(name, handler),
  };
}

export const events = {
  daemonConnection: eventBinding<DaemonConnection>("daemon-connection"),
  daemonEvent: eventBinding<DaemonEvent>("daemon-event"),
  followedLog: eventBinding<FollowedLog>("followed-log"),
  navigate: eventBinding<Navigate>("navigate"),
  updateProgress: eventBinding<UpdateProgress>("update-progress"),
  updateRequested: eventBinding<UpdateRequested>("update-requested"),
};
