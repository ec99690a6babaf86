import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

import { unmountPage } from "./mount-page";

afterEach(() => {
  unmountPage();
  cleanup();
});

// Local times in tests read the same on every machine; a test may switch zones and must switch back.
process.env.TZ = "UTC";
