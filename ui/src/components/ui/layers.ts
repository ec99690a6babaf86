// The window's open layers (dialogs, confirmations, menus), the one opened last at the end. The library hands Escape
// only to its newest layer, and a toast shown while a layer is open is newer than it: the toast stack passes such an
// Escape on through here, so it still reaches the innermost open layer.
import { useEffect, useRef } from "react";

type EscapeHandler = (event: KeyboardEvent) => void;
type Layer = { close: () => void; onEscapeKeyDown?: EscapeHandler };

const openLayers: Layer[] = [];

/**
 * Keeps a layer in the list while it is open. `onEscapeKeyDown` is the layer's own Escape handler, which declines an
 * Escape by preventing its default, as it would with the library.
 */
export function useLayer(open: boolean, close: () => void, onEscapeKeyDown?: EscapeHandler): void {
  const entry = useRef<Layer>({ close, onEscapeKeyDown });
  useEffect(() => {
    entry.current.close = close;
    entry.current.onEscapeKeyDown = onEscapeKeyDown;
  });
  useEffect(() => {
    if (!open) return;
    const self = entry.current;
    openLayers.push(self);
    return () => {
      openLayers.splice(openLayers.indexOf(self), 1);
    };
  }, [open]);
}

/**
 * Hands an Escape to the innermost open layer as the library would: the layer's own handler first, then, unless that
 * declined it, the layer closes and the Escape counts as used. With no layer open the event is left as it came.
 */
export function escapeTopLayer(event: KeyboardEvent): void {
  const top = openLayers.at(-1);
  if (!top) return;
  top.onEscapeKeyDown?.(event);
  if (event.defaultPrevented) return;
  event.preventDefault();
  top.close();
}
