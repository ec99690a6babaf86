// Typical uses of the generated bindings, and misuses the types must refuse.
import {
  commands,
  events,
  type AvailableUpdate,
  type CliInstall,
  type DaemonConnection,
  type Event,
  type Result,
  type Site,
  type TunnelError,
} from "./bindings";

export async function typedAnswers(): Promise<string> {
  const created: Result<Site, TunnelError> = await commands.siteCreate({ kind: "local", target: "3000", auto_start: false });
  if (created.status === "error") return created.error.code;
  const updated = await commands.siteUpdate(created.data.id, { target: "3001" });
  const removed: Result<null, TunnelError> = await commands.siteRemove(created.data.id);
  const update: Result<AvailableUpdate | null, TunnelError> = await commands.updateCheck();
  const follow: Result<number, TunnelError> = await commands.logsFollow({ source: "daemon", tail: 10 });
  await commands.cloudflaredUse(null);
  return `${updated.status} ${removed.status} ${update.status} ${follow.status}`;
}

export async function directAnswers(): Promise<string> {
  const connection: DaemonConnection = await commands.daemonConnection();
  const cli: CliInstall = await commands.cliStatus();
  const none: null = await commands.showMainWindow(null);
  await commands.showMainWindow("/?dialog=settings");
  await commands.logsUnfollow(1);
  return `${connection.state} ${connection.error ?? ""} ${cli.state} ${cli.link ?? ""} ${String(none)}`;
}

export function eventPayloads(): void {
  void events.daemonEvent.listen(({ payload }) => {
    const event: Event = payload;
    if (event.type === "site_changed") console.log(event.data.id, event.data.status);
    if (event.type === "site_removed") console.log(event.data.id);
    if (event.type === "keys_changed") console.log(event.type);
  });
  void events.followedLog.listen(({ payload }) => console.log(payload.follow, payload.line.message));
  void events.updateProgress.listen(({ payload }) => console.log(payload.downloaded, payload.total ?? 0));
  void events.navigate.listen(({ payload }) => console.log(payload.to));
  void events.updateRequested.listen(({ payload }) => console.log(payload.version));
  void events.daemonConnection.listen(({ event, payload }) => console.log(event, payload.state));
}

export async function misuses(): Promise<void> {
  // @ts-expect-error: not a kind of site
  await commands.siteCreate({ kind: "remote", target: "3000", auto_start: false });
  // @ts-expect-error: the id is text
  await commands.site(5);
  // @ts-expect-error: the typed result must be narrowed before its data is read
  (await commands.status()).data.version;
  // @ts-expect-error: an event without data carries none
  const unit: Event = { type: "keys_changed", data: null };
  // @ts-expect-error: the connection's error is always there, null when empty
  const connection: DaemonConnection = { state: "down" };
  console.log(unit, connection);
}
