import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetConnectionForTests } from "@/lib/connection";
import { MarkdownView } from "./components/markdown-view";
import { parseInline, parseMarkdown, type MarkdownBlock } from "./markdown";

/** A block as one short line, so a table of cases reads at a glance. */
function show(block: MarkdownBlock): string {
  const inline = (pieces: { kind: string; text: string }[]) =>
    pieces.map((p) => (p.kind === "text" ? p.text : `<${p.kind}:${p.text}>`)).join("");
  if (block.kind === "gap") return "gap";
  if (block.kind === "pictures") {
    return `pictures ${block.inline ? inline(block.inline) : "-"} | ${block.pictures.map((p) => `${p.alt}@${p.address}`).join(" ")}`;
  }
  return `${block.kind} ${inline(block.inline)}`;
}

describe("parseMarkdown, line by line", () => {
  it.each([
    ["# Title", "h1 Title"],
    ["## Sub", "h2 Sub"],
    ["### Small", "h3 Small"],
    ["##No blank", "paragraph ##No blank"],
    ["#### four", "paragraph #### four"],
    ["- item", "bullet item"],
    ["* item", "bullet item"],
    ["  - indented", "paragraph   - indented"],
    ["-no blank", "paragraph -no blank"],
    ["1. numbered", "paragraph 1. numbered"],
    ["> quote", "paragraph > quote"],
    ["| a | b |", "paragraph | a | b |"],
    ["```js", "paragraph ```js"],
    ["", "gap"],
    [" \t ", "gap"],
    ["\u3000", "gap"],
    ["text   ", "paragraph text"],
    ["a **bold** b", "paragraph a <bold:bold> b"],
    ["****", "paragraph ****"],
    ["**", "paragraph **"],
    ["*italic*", "paragraph *italic*"],
    ["use `npm ci` now", "paragraph use <code:npm ci> now"],
    ["``", "paragraph ``"],
    ["**a** and `b` and **c**", "paragraph <bold:a> and <code:b> and <bold:c>"],
    ["- **dose** 2 ml", "bullet <bold:dose> 2 ml"],
    ["[site](https://example.com)", "paragraph [site](https://example.com)"],
    ["[x](javascript:alert(1))", "paragraph [x](javascript:alert(1))"],
    ["<b>raw</b> & <script>", "paragraph <b>raw</b> & <script>"],
    ["![cat](/api/v1/files/a.png)", "pictures - | cat@/api/v1/files/a.png"],
    ["before ![a](/x.png) mid ![](  /y.png ) after", "pictures before  mid  after | a@/x.png @/y.png"],
    ["# head ![a](/x.png)", "pictures # head | a@/x.png"],
    ["- item ![a](/x.png)", "pictures - item | a@/x.png"],
    ["![a]()", "paragraph ![a]()"],
    ["![a](b", "paragraph ![a](b"],
  ])("%j -> %s", (line, expected) => {
    const blocks = parseMarkdown(line);
    expect(blocks).toHaveLength(1);
    expect(show(blocks[0]!)).toBe(expected);
  });

  it("splits at line feeds, drops the carriage return of CRLF and never merges lines", () => {
    expect(parseMarkdown("# T\r\n- a\r\n- b\r\n\r\ntext\nmore").map(show)).toEqual([
      "h1 T",
      "bullet a",
      "bullet b",
      "gap",
      "paragraph text",
      "paragraph more",
    ]);
    // A lone carriage return is not a line break.
    expect(parseMarkdown("a\rb").map(show)).toEqual(["paragraph a\rb"]);
  });

  it("keeps asterisk and backquote runs that are not spans", () => {
    expect(parseInline("2 * 3 ** 4")).toEqual([{ kind: "text", text: "2 * 3 ** 4" }]);
    expect(parseInline("**open")).toEqual([{ kind: "text", text: "**open" }]);
  });
});

describe("MarkdownView output", () => {
  beforeEach(() =>
    resetConnectionForTests({ baseUrl: "http://127.0.0.1:9", sessionToken: "t k", dataDir: null, isDesktop: false }),
  );
  afterEach(() => resetConnectionForTests());

  const html = (text: string) => renderToStaticMarkup(createElement(MarkdownView, { text }));

  it.each([
    ["an img tag with onerror", '<img src=x onerror="alert(1)">', "&lt;img src=x onerror=&quot;alert(1)&quot;&gt;"],
    ["a script tag", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"],
    ["a javascript: link", "[x](javascript:alert(1))", "[x](javascript:alert(1))"],
    ["angle brackets in bold", "**<i>x</i>**", '<strong class="font-semibold text-slate-900">&lt;i&gt;x&lt;/i&gt;</strong>'],
  ])("shows %s as text", (_what, text, expected) => {
    const out = html(text);
    expect(out).toContain(expected);
    expect(out).not.toMatch(/<(img|script|a|i)[\s>]/);
  });

  it("loads uploaded pictures through the media URL helper with the token", () => {
    const out = html("Look ![x-ray](/api/v1/files/01J.png) ![](https://cdn.example/b.jpg)");
    expect(out).toContain('<img src="http://127.0.0.1:9/api/v1/files/01J.png?token=t%20k" alt="x-ray"');
    expect(out).toContain('<img src="https://cdn.example/b.jpg" alt="image"');
    expect(out.indexOf("Look")).toBeLessThan(out.indexOf("<img"));
  });

  it.each([
    ["a javascript: picture", "![x](javascript:alert(1))"],
    ["an html data picture", "![x](data:text/html,<b>hi</b>)"],
    ["a picture on another host by //", "![x](//evil.example/a.png)"],
  ])("leaves %s as inert text", (_what, text) => {
    const out = html(text);
    expect(out).not.toContain("<img");
    expect(out).toContain("![x](");
  });
});
