import { useRouter } from "@tanstack/react-router";
import { useEffect } from "react";

import { events } from "../../bindings";

/** Each "navigate" event opens its route as a new history entry while the main page is shown. */
export function useNavigateEvent(): void {
  const router = useRouter();
  useEffect(() => {
    const registration = events.navigate.listen((event) => {
      router.history.push(event.payload.to);
    });
    return () => {
      registration.then(
        (unlisten) => unlisten(),
        () => undefined,
      );
    };
  }, [router]);
}
