import { createLazyRoute } from "@tanstack/react-router";
import { useState } from "react";

import { ApiKeysDialog } from "../../features/api-keys/api-keys-dialog";
import { readWelcome } from "../../features/flags/flags";
import { hostedDialogs } from "../../features/main/dialog-host";
import { MainPage } from "../../features/main/main-page";
import { HostedSignupDialog } from "../../features/signup/signup-dialog";
import { SignupPrompt } from "../../features/signup/signup-prompt";

hostedDialogs.keys = ApiKeysDialog;
hostedDialogs.signup = HostedSignupDialog;

function Page() {
  const [welcome] = useState(readWelcome);
  return (
    <>
      <MainPage />
      <SignupPrompt welcome={welcome} />
    </>
  );
}

export const Route = createLazyRoute("/")({ component: Page });
