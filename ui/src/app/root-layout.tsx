import { Outlet } from "@tanstack/react-router";

import { Toaster } from "../components/ui/toaster";
import { DaemonEventBridge } from "./daemon-event-bridge";

export function RootLayout() {
  return (
    <>
      <DaemonEventBridge />
      <Outlet />
      <Toaster />
    </>
  );
}
