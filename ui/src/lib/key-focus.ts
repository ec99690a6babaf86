// WebKit shows the focus ring (:focus-visible) on an element a script focuses only when the element the focus came
// from showed one. So the focus that key presses move by script (F8 to the toasts and Tab among them, a dialog
// handing the focus back to its opener) goes unseen after a press of the pointer. The page notes whether the last
// input came from keys; the theme then draws the ring on whatever has the focus.

/** Keeps `data-input="keys"` on the document's root while the last input was a key; answers the removal. */
export function installKeyFocus(doc: Document): () => void {
  const root = doc.documentElement;
  const onKey = (event: KeyboardEvent) => {
    // A shortcut with a modifier moves no focus of its own.
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    root.dataset.input = "keys";
  };
  const onPointer = () => {
    delete root.dataset.input;
  };
  doc.addEventListener("keydown", onKey, true);
  doc.addEventListener("pointerdown", onPointer, true);
  return () => {
    doc.removeEventListener("keydown", onKey, true);
    doc.removeEventListener("pointerdown", onPointer, true);
    delete root.dataset.input;
  };
}
