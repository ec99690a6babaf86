import { useQuery } from "@tanstack/react-query";

import { editionQuery } from "../../api/queries";

/** Whether this is the sandboxed edition, which hides what its sandbox does not allow; false while unknown. */
export function useAppStoreEdition(): boolean {
  return useQuery(editionQuery()).data === "app_store";
}
