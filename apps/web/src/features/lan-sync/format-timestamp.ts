const pad = (n: number) => String(n).padStart(2, "0");

/**
 * A time text as local "YYYY-MM-DD HH:mm:ss". Text the browser cannot read keeps its own digits: the first
 * "T" becomes a blank and the rest is cut to 19 characters.
 */
export function formatTimestamp(text: string | null | undefined): string {
  if (!text) return "";
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return text.replace("T", " ").slice(0, 19);
  return (
    `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ` +
    `${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}`
  );
}
