import { invokeNative } from "./bridge";
import { getConnection } from "./connection";

/** Prints the current page: the host's print dialog on the desktop, the browser's own elsewhere. */
export async function printPage(): Promise<void> {
  if (getConnection().isDesktop) {
    await invokeNative("print_current_window", {});
    return;
  }
  window.print();
}
