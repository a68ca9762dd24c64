import { QueryClientProvider } from "@tanstack/react-query";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { createQueryClient } from "@/lib/react-query";
import type { CardMessage } from "@/lib/types/card-message";
import { LanPhoneCard } from "./components/lan-phone-card";

function messageLine(message: CardMessage): string {
  const html = renderToStaticMarkup(
    createElement(
      QueryClientProvider,
      { client: createQueryClient() },
      createElement(LanPhoneCard, { message, onMessage: () => {} }),
    ),
  );
  return /<p[^>]*data-testid="lan-message"[^>]*>[^<]*<\/p>/.exec(html)?.[0] ?? "";
}

describe("the LAN card's message", () => {
  it.each<[string, CardMessage, string, RegExp, RegExp]>([
    [
      "a refused start reads as a failure",
      { text: "無法綁定區網連線埠: Address already in use (os error 98)", failed: true },
      'role="alert"',
      /border-rose-200 bg-rose-50/,
      /teal/,
    ],
    ["a refused stop reads as a failure", { text: "資料庫操作發生錯誤", failed: true }, 'role="alert"', /text-rose-700/, /teal/],
    [
      "a copied link reads as a success",
      { text: "已複製含驗證碼的手機直連網址", failed: false },
      'role="status"',
      /text-teal-700/,
      /rose/,
    ],
  ])("%s", (_, message, role, look, notLook) => {
    const line = messageLine(message);
    expect(line).toContain(role);
    expect(line).toMatch(look);
    expect(line).not.toMatch(notLook);
    expect(line).toContain(`>${message.text}</p>`);
  });
});
