import { useQueryClient } from "@tanstack/react-query";
import { useEffect } from "react";

import { applyConnection, applyDaemonEvent } from "../api/event-bridge";
import { appendLogLine } from "../api/logs";
import { events } from "../bindings";

/** Listens to the daemon's UI events for as long as the page lives; renders nothing. */
export function DaemonEventBridge() {
  const queryClient = useQueryClient();
  useEffect(() => {
    const registrations = [
      events.daemonConnection.listen((e) => applyConnection(queryClient, e.payload)),
      events.daemonEvent.listen((e) => applyDaemonEvent(queryClient, e.payload)),
      events.followedLog.listen((e) => appendLogLine(queryClient, e.payload.line)),
    ];
    return () => {
      // A registration still on its way is removed as soon as it completes.
      for (const registration of registrations)
        registration.then(
          (unlisten) => unlisten(),
          () => undefined,
        );
    };
  }, [queryClient]);
  return null;
}
