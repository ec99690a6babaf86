// Trusting the local certificate authority, or removing it; callers add their own messages.
import { type MutationOptions, type QueryClient, useMutation, useQueryClient } from "@tanstack/react-query";

import { commands, type LocalCa } from "../../bindings";
import { unwrap } from "../../lib/rpc";
import { queryKeys } from "../queries";

export function localCaTrustMutation(queryClient: QueryClient): MutationOptions<LocalCa, Error, boolean> {
  return {
    mutationFn: (trust) => unwrap(trust ? commands.localCaTrust() : commands.localCaRemove()),
    onSuccess: (ca) => {
      queryClient.setQueryData(queryKeys.localCa, ca);
    },
  };
}

export function useLocalCaTrustMutation() {
  return useMutation(localCaTrustMutation(useQueryClient()));
}
