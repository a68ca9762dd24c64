// Pictures the sandbox draws itself: pet portraits, diary photos and document previews, as data addresses.

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

/** Text made safe for SVG markup. */
export function escapeXml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c] ?? c);
}

function svgData(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

const SPECIES_LOOK: Record<string, { emoji: string; from: string; to: string }> = {
  cat: { emoji: "🐱", from: "#FDE68A", to: "#F59E0B" },
  dog: { emoji: "🐶", from: "#BFDBFE", to: "#3B82F6" },
  rabbit: { emoji: "🐰", from: "#FBCFE8", to: "#EC4899" },
  hamster: { emoji: "🐹", from: "#FED7AA", to: "#F97316" },
  bird: { emoji: "🐦", from: "#BBF7D0", to: "#22C55E" },
  turtle: { emoji: "🐢", from: "#A7F3D0", to: "#059669" },
  reptile: { emoji: "🦎", from: "#D9F99D", to: "#65A30D" },
  fish: { emoji: "🐠", from: "#A5F3FC", to: "#0891B2" },
  small_mammal: { emoji: "🐭", from: "#E9D5FF", to: "#9333EA" },
  insect: { emoji: "🪲", from: "#FECACA", to: "#DC2626" },
  other: { emoji: "🐾", from: "#E2E8F0", to: "#64748B" },
};

/** A square portrait of a species. */
export function petPortrait(species: string): string {
  const look = SPECIES_LOOK[species] ?? SPECIES_LOOK.other!;
  return svgData(
    `<svg xmlns="http://www.w3.org/2000/svg" width="240" height="240" viewBox="0 0 240 240">` +
      `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${look.from}"/>` +
      `<stop offset="1" stop-color="${look.to}"/></linearGradient></defs>` +
      `<rect width="240" height="240" fill="url(#g)"/>` +
      `<text x="120" y="150" font-size="110" text-anchor="middle">${look.emoji}</text></svg>`,
  );
}

/** A landscape "photo" for a diary entry or a record attachment. */
export function samplePhoto(species: string, caption: string): string {
  const look = SPECIES_LOOK[species] ?? SPECIES_LOOK.other!;
  return svgData(
    `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480" viewBox="0 0 640 480">` +
      `<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${look.from}"/>` +
      `<stop offset="1" stop-color="${look.to}"/></linearGradient></defs>` +
      `<rect width="640" height="480" fill="url(#g)"/>` +
      `<text x="320" y="270" font-size="160" text-anchor="middle">${look.emoji}</text>` +
      `<text x="320" y="420" font-size="28" fill="#ffffff" text-anchor="middle" font-family="sans-serif">` +
      `${escapeXml(caption)}</text></svg>`,
  );
}

/** A document preview: a soft green gradient with a white panel showing the title and the demo caption. */
export function documentPreview(title: string): string {
  return svgData(
    `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="420" viewBox="0 0 640 420">` +
      `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#DCFCE7"/>` +
      `<stop offset="1" stop-color="#86EFAC"/></linearGradient></defs>` +
      `<rect width="640" height="420" fill="url(#g)"/>` +
      `<rect x="60" y="60" width="520" height="300" rx="18" fill="#ffffff"/>` +
      `<text x="320" y="190" font-size="34" fill="#14532D" text-anchor="middle" font-family="sans-serif">` +
      `${escapeXml(title)}</text>` +
      `<text x="320" y="250" font-size="20" fill="#4B5563" text-anchor="middle" font-family="sans-serif">` +
      `示範文件預覽（線上體驗模式）</text></svg>`,
  );
}
