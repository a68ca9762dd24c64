// The open modal layers, oldest first. Only the topmost holds the rest of the page inert: two layers that each
// made everything outside themselves inert would make each other inert, and neither could be used. Opening a
// layer takes the hold from the one below; closing the topmost gives the hold back to the one below it.

export interface LayerHandle {
  /** Whether this layer is the topmost open one (keys and focus belong to it). */
  isTop(): boolean;
  /** Removes the layer; a second call does nothing. */
  close(): void;
}

export interface LayerStack {
  /** Opens a layer on top. `hold` makes the page outside the layer inert and returns the undo. */
  open(hold: () => () => void): LayerHandle;
}

export function createLayerStack(): LayerStack {
  const layers: { hold(): () => void; release: (() => void) | null }[] = [];
  return {
    open(hold) {
      const below = layers[layers.length - 1];
      below?.release?.();
      if (below) below.release = null;
      const entry = { hold, release: hold() as (() => void) | null };
      layers.push(entry);
      return {
        isTop: () => layers[layers.length - 1] === entry,
        close() {
          const at = layers.indexOf(entry);
          if (at < 0) return;
          const wasTop = at === layers.length - 1;
          layers.splice(at, 1);
          entry.release?.();
          entry.release = null;
          const next = layers[layers.length - 1];
          if (wasTop && next) next.release = next.hold();
        },
      };
    },
  };
}
