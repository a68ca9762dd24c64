// The desktop's phone-link card shows these in every language; the pages that send a phone back to it (the
// pairing page, the companion's disconnect notice) name them the same way.
export const LAN_CARD_TITLE = "手機掃碼隨手記（家中同 Wi-Fi 免裝 App）";
export const LAN_START_LABEL = "開啟手機掃碼連線";
