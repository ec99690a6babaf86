// Trust in the local certificate authority, which lets .local addresses open over https.
import { useQuery } from "@tanstack/react-query";

import { useLocalCaTrustMutation } from "../../api/mutations/local-ca";
import { localCaQuery } from "../../api/queries";
import { reportError, toast } from "../../lib/toast";
import { Button } from "../ui/button";
import { SettingsRow } from "./settings-row";

export function LocalCertificateRow() {
  const ca = useQuery(localCaQuery());
  const change = useLocalCaTrustMutation();
  const trusted = ca.data?.trusted ?? false;
  const act = () =>
    change.mutate(!trusted, {
      onSuccess: (answer) =>
        toast(answer.trusted ? "This computer trusts the local certificate" : "Removed the local certificate"),
      onError: reportError,
    });
  return (
    <SettingsRow
      title="Local certificate"
      description={
        trusted
          ? "Trusted on this computer, so .local addresses open over https."
          : "Not trusted yet, so .local addresses open over http. Your computer asks for your password once."
      }
    >
      <Button size="sm" disabled={ca.data === undefined || change.isPending} onClick={act}>
        {trusted ? "Remove" : "Trust"}
      </Button>
    </SettingsRow>
  );
}
