/** The outcome of a settings card's last action, as the card shows it. */
export interface CardMessage {
  text: string;
  /** A refusal or an error, shown as one; otherwise a success. */
  failed: boolean;
}
