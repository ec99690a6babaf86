// Changing a site's target server in place: the row shows the new target at once and falls back if refused.
import { zodResolver } from "@hookform/resolvers/zod";
import { useForm } from "react-hook-form";
import type { z } from "zod";

import { useSiteActions } from "../../api/mutations/site-actions";
import type { Site } from "../../bindings";
import { firstTargetError, TargetFields } from "../../components/target-fields";
import { Button } from "../../components/ui/button";
import { useShortcut } from "../../lib/shortcuts";
import { parseTarget, targetFieldsSchema, targetUrl } from "../../lib/target";

type TargetInput = z.input<typeof targetFieldsSchema>;

export function EditTargetForm({ site, onDone }: { site: Site; onDone: () => void }) {
  const { update } = useSiteActions(site.id);
  const { register, handleSubmit, formState } = useForm<TargetInput, unknown, z.output<typeof targetFieldsSchema>>({
    defaultValues: parseTarget(site.target),
    resolver: zodResolver(targetFieldsSchema),
    mode: "onSubmit",
    reValidateMode: "onChange",
  });
  const save = handleSubmit(({ scheme, host, port }) => {
    update.mutate({ target: targetUrl(scheme, host, port) });
    onDone();
  });
  useShortcut("submit", () => void save());
  const error = firstTargetError(formState.errors);
  return (
    <form aria-label="Edit target server" className="edit-target" noValidate onSubmit={(e) => void save(e)}>
      <TargetFields
        idPrefix="edit"
        scheme={register("scheme")}
        host={register("host")}
        port={register("port")}
        invalid={error?.field}
        error={error?.message}
      />
      {site.kind === "quick" && <p className="edit-target-note">The address changes when it restarts.</p>}
      <div className="edit-target-actions">
        <Button size="sm" onClick={onDone}>
          Cancel
        </Button>
        <Button size="sm" variant="primary" type="submit">
          Save
        </Button>
      </div>
    </form>
  );
}
