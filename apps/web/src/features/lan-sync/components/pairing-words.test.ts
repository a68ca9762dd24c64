import { describe, expect, it } from "vitest";
import { DICTIONARIES, LOCALES } from "@/lib/i18n";
import { LAN_CARD_TITLE, LAN_START_LABEL } from "@/lib/lan-card-words";

describe("the pairing page's way to a new link", () => {
  it.each(LOCALES)("%s names the screen, the card and the button as the desktop shows them", (locale) => {
    const dict = DICTIONARIES[locale];
    const howTo = dict.app.linkHowTo;
    const [open, close] = locale === "en-US" ? ['"', '"'] : ["「", "」"];
    for (const shown of [dict.nav.settings, LAN_CARD_TITLE, LAN_START_LABEL]) expect(howTo).toContain(`${open}${shown}${close}`);
  });
});
