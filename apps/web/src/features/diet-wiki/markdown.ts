// The care wiki's Markdown, line by line: a fixed, small rule set (headings, bullets, bold, inline code and
// pictures). It only splits text; the view draws every piece as text, so nothing in a note is ever HTML.

export type InlinePiece = { kind: "text" | "bold" | "code"; text: string };

export interface MarkdownPicture {
  alt: string;
  /** The address as written, trimmed; the view passes it through the media URL helper. */
  address: string;
  /** The picture's markup as typed, shown as text when the address is not one the app loads. */
  raw: string;
}

export type MarkdownBlock =
  | { kind: "gap" }
  | { kind: "h1" | "h2" | "h3" | "paragraph" | "bullet"; inline: InlinePiece[] }
  | { kind: "pictures"; inline: InlinePiece[] | null; pictures: MarkdownPicture[] };

const PICTURE = /!\[([^\]]*)\]\(([^)]+)\)/g;
const INLINE_SPLIT = /(\*\*[^*]+\*\*|`[^`]+`)/;

/** Bold and inline code; every other character stays as typed. */
export function parseInline(text: string): InlinePiece[] {
  const pieces: InlinePiece[] = [];
  for (const piece of text.split(INLINE_SPLIT)) {
    if (piece === "") continue;
    if (piece.length > 4 && piece.startsWith("**") && piece.endsWith("**"))
      pieces.push({ kind: "bold", text: piece.slice(2, -2) });
    else if (piece.length > 2 && piece.startsWith("`") && piece.endsWith("`"))
      pieces.push({ kind: "code", text: piece.slice(1, -1) });
    else pieces.push({ kind: "text", text: piece });
  }
  return pieces;
}

const PREFIXES: [string, "h3" | "h2" | "h1" | "bullet"][] = [
  ["### ", "h3"],
  ["## ", "h2"],
  ["# ", "h1"],
  ["- ", "bullet"],
  ["* ", "bullet"],
];

function parseLine(source: string): MarkdownBlock {
  const line = source.trimEnd();
  if (line.trim() === "") return { kind: "gap" };

  const pictures: MarkdownPicture[] = [];
  for (const match of line.matchAll(PICTURE)) {
    pictures.push({ alt: match[1] ?? "", address: (match[2] ?? "").trim(), raw: match[0] });
  }
  if (pictures.length > 0) {
    const rest = line.replace(PICTURE, "").trim();
    return { kind: "pictures", inline: rest ? parseInline(rest) : null, pictures };
  }

  for (const [prefix, kind] of PREFIXES) {
    if (line.startsWith(prefix)) return { kind, inline: parseInline(line.slice(prefix.length)) };
  }
  return { kind: "paragraph", inline: parseInline(line) };
}

/** One block per line; a carriage return before a line feed is dropped, lines are never merged. */
export function parseMarkdown(text: string): MarkdownBlock[] {
  return text.split("\n").map((line) => parseLine(line.endsWith("\r") ? line.slice(0, -1) : line));
}
