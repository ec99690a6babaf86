// A site's recent log lines, kept current by following the site's log while the daemon is connected.
import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";

import { connectionQuery, logsQuery } from "../../api/queries";
import { commands, type LogLine } from "../../bindings";

const noLines: LogLine[] = [];

export function useSiteLog(id: string): LogLine[] {
  const connection = useQuery(connectionQuery());
  const active = connection.data?.state === "connected";
  const logs = useQuery({ ...logsQuery(id), enabled: active });

  useEffect(() => {
    if (!active) return;
    let released = false;
    let follow: number | undefined;
    const release = () => {
      if (released) return;
      released = true;
      if (follow !== undefined) void commands.logsUnfollow(follow);
    };
    // Followed lines arrive as events that the bridge files under the site; a failed follow only means no new lines.
    commands.logsFollow({ source: id }).then(
      (result) => {
        if (result.status !== "ok") return;
        // Released before the answer came: end that follow at once.
        if (released) void commands.logsUnfollow(result.data);
        else follow = result.data;
      },
      () => undefined,
    );
    // A reload skips the cleanup below; the follow must still end.
    window.addEventListener("pagehide", release);
    return () => {
      window.removeEventListener("pagehide", release);
      release();
    };
  }, [active, id]);

  return logs.data ?? noLines;
}
