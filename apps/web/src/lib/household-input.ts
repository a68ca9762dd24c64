// When the household last tapped or pressed a key on the page: a read this soon after it belongs to it, a later
// one the page makes on its own (a poll, a read again after a failure) keeps no LAN link alive.

/** A read this soon after the household's own tap or key belongs to it. */
const INPUT_WINDOW_MS = 2_000;

let lastInputAt = 0;

if (typeof window !== "undefined") {
  const onInput = () => {
    lastInputAt = Date.now();
  };
  window.addEventListener("pointerdown", onInput, true);
  window.addEventListener("keydown", onInput, true);
}

/** Whether the household tapped or pressed a key on the page just now. */
export function householdJustActed(): boolean {
  return Date.now() - lastInputAt <= INPUT_WINDOW_MS;
}
