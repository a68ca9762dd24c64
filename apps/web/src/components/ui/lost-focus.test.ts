import { describe, expect, it } from "vitest";
import { sameControlNearby, type Place, type RowTree } from "./lost-focus";

/** A node of a small page: its element and class, and for a control the name that makes it "the same". */
interface Node {
  tag: string;
  cls: string;
  name?: string;
  id: string;
  children: Node[];
  parent: Node | null;
}

function n(id: string, tag: string, cls: string, children: Node[] = [], name?: string): Node {
  const node: Node = { id, tag, cls, name, children, parent: null };
  children.forEach((c) => (c.parent = node));
  return node;
}

const button = (id: string, name: string, cls = "icon") => n(id, "button", cls, [], name);

function placeOf(node: Node): Place<Node> {
  const all = node.parent?.children ?? [node];
  const at = all.indexOf(node);
  return { node, parent: node.parent, after: all.slice(at + 1), before: all.slice(0, at).reverse() };
}

/** Takes a node out of the page, as a row's removal does, and tells where it stood. */
function removed(node: Node): Place<Node> {
  const place = placeOf(node);
  node.parent!.children.splice(node.parent!.children.indexOf(node), 1);
  return place;
}

/** The first node, depth first, that passes the test. */
const first = (root: Node, test: (node: Node) => boolean): Node | null =>
  test(root) ? root : root.children.reduce<Node | null>((hit, c) => hit ?? first(c, test), null);

const tree = (lost: string): RowTree<Node> => ({
  placeOf,
  sameKind: (a, b) => a.tag === b.tag && a.cls === b.cls,
  control: (row) => first(row, (node) => node.name === lost),
  bounds: (node) => node.tag === "section",
  isTop: (node) => node.tag === "main",
});

/** A card of log rows, each a text, an undo button (or its mark) and a delete button; another card beside it. */
function page(rows: { undo: boolean }[]) {
  const list = n(
    "list",
    "ul",
    "rows",
    rows.map((r, i) =>
      n(`row${i}`, "li", "row", [
        n(`text${i}`, "div", "text"),
        r.undo ? button(`undo${i}`, "undo", "secondary") : n(`mark${i}`, "span", "mark"),
        button(`delete${i}`, "delete"),
      ]),
    ),
  );
  const card = n("card", "section", "card", [n("heading", "h2", ""), list]);
  const other = n("other", "section", "card", [
    n("other-list", "ul", "rows", [n("o0", "li", "row", [button("o-delete", "delete")])]),
  ]);
  const main = n("main", "main", "", [n("screen", "div", "", [card, other])]);
  return (id: string) => first(main, (node) => node.id === id)!;
}

/** A table row whose cells share a class, as a ledger's do; the status cell holds the button. */
function ledger(planned: boolean[]) {
  const cell = (id: string, children: Node[] = []) => n(id, "td", "cell", children);
  const body = n(
    "body",
    "tbody",
    "",
    planned.map((p, i) =>
      n(`tr${i}`, "tr", "", [cell(`item${i}`), cell(`status${i}`, p ? [button(`paid${i}`, "mark-paid", "secondary")] : [])]),
    ),
  );
  const card = n("card", "section", "card", [n("table", "table", "", [body])]);
  return (id: string) => first(card, (node) => node.id === id)!;
}

describe("the control that takes the focus when the focused one goes away", () => {
  it.each([
    [
      "a middle row deleted: the next row's delete",
      () => removed(page([{ undo: true }, { undo: true }, { undo: true }])("row1")),
      "delete",
      "delete2",
    ],
    [
      "the last row deleted: the row before's",
      () => removed(page([{ undo: true }, { undo: true }])("row1")),
      "delete",
      "delete0",
    ],
    [
      "an undo replaced in its row: the next row's undo, past rows without one",
      () => removed(page([{ undo: true }, { undo: false }, { undo: true }])("undo0")),
      "undo",
      "undo2",
    ],
    [
      "the only undo replaced: none (the card's heading)",
      () => removed(page([{ undo: true }, { undo: false }])("undo0")),
      "undo",
      null,
    ],
    // The card beside holds a delete too; a card is not left for it.
    ["the only row deleted: none, not the other card's", () => removed(page([{ undo: true }])("row0")), "delete", null],
    [
      "cells drawn alike: the next planned row's button, not a cell of its own row",
      () => removed(ledger([true, false, true])("paid0")),
      "mark-paid",
      "paid2",
    ],
    ["a card that leaves with its control: the next card's", () => removed(page([{ undo: true }])("card")), "delete", "o-delete"],
  ] as const)("%s", (_, start, name, expected) => {
    expect(sameControlNearby(tree(name), start())?.id ?? null).toBe(expected);
  });
});
