import { getConnection } from "./connection";

/** Prints the current page: the host's print dialog on the desktop, the browser's own elsewhere. */
export async function printPage(): Promise<void> {
  if (getConnection().isDesktop) {
    const { invokeNative } = await import("./bridge");
    await invokeNative("print_current_window", {});
    return;
  }
  window.print();
}
