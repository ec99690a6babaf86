// The fence between the front end's layers: a feature imports no other feature and nothing of app/, and the shared
// layers import no feature and nothing of app/. app/ is the one place that wires features together.
import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";

import importX from "eslint-plugin-import-x";

const root = fileURLToPath(new URL(".", import.meta.url));
const features = readdirSync(new URL("src/features", import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

export const fence = {
  files: ["src/**/*.{ts,tsx}"],
  plugins: { "import-x": importX },
  settings: { "import-x/resolver-next": [importX.createNodeResolver({ extensions: [".ts", ".tsx", ".js"] })] },
  rules: {
    "import-x/no-restricted-paths": [
      "error",
      {
        basePath: root,
        zones: [
          ...features.map((feature) => ({
            target: `./src/features/${feature}`,
            from: "./src/features",
            except: [`./${feature}`],
            message: "Features stay apart: hand the shared piece in from app/, or move it to components/ or lib/.",
          })),
          {
            target: "./src/features",
            from: "./src/app",
            message: "Only app/ wires screens together; a feature never imports it.",
          },
          {
            target: ["./src/api", "./src/components", "./src/lib", "./src/stores"],
            from: ["./src/features", "./src/app"],
            message: "Shared layers sit below the screens and import none of them.",
          },
        ],
      },
    ],
  },
};
