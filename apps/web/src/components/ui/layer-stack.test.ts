import { describe, expect, it } from "vitest";
import { createLayerStack } from "./layer-stack";

/**
 * A page of named parts with the inert marking of the overlay layer: a hold marks every part but its own that
 * is not marked yet, and its undo unmarks what it marked. Layers are mounted before they open, as portals are.
 */
function fakePage() {
  const parts = new Set(["page"]);
  const inert = new Set<string>();
  const stack = createLayerStack();
  const hold = (own: string) => () => {
    const marked = [...parts].filter((p) => p !== own && !inert.has(p));
    marked.forEach((p) => inert.add(p));
    return () => marked.forEach((p) => inert.delete(p));
  };
  return {
    mount(name: string) {
      parts.add(name);
    },
    open(name: string) {
      const handle = stack.open(hold(name));
      return {
        ...handle,
        close() {
          handle.close();
          parts.delete(name);
        },
      };
    },
    usable: () => [...parts].filter((p) => !inert.has(p)).sort(),
  };
}

describe("layer stack", () => {
  it("leaves the topmost of two layers opened together usable, and the one below once it closes", () => {
    const page = fakePage();
    // Both mount in one render, as two copies of one dialog would.
    page.mount("a");
    page.mount("b");
    const a = page.open("a");
    const b = page.open("b");
    expect(page.usable()).toEqual(["b"]);
    expect([a.isTop(), b.isTop()]).toEqual([false, true]);

    b.close();
    expect(page.usable()).toEqual(["a"]);
    expect(a.isTop()).toBe(true);
    a.close();
    expect(page.usable()).toEqual(["page"]);
  });

  it("keeps the topmost usable when a layer beneath it closes first", () => {
    const page = fakePage();
    page.mount("a");
    const a = page.open("a");
    page.mount("b");
    const b = page.open("b");
    page.mount("c");
    const c = page.open("c");
    expect(page.usable()).toEqual(["c"]);

    a.close();
    expect(page.usable()).toEqual(["c"]);
    c.close();
    expect(page.usable()).toEqual(["b"]);
    b.close();
    b.close();
    expect(page.usable()).toEqual(["page"]);
  });
});
