// The fence is plain JavaScript so that ESLint loads it directly; its one export, typed for the test that lints with it.
import type { Linter } from "eslint";

export declare const fence: Linter.Config;
