// What a wide table shows while it has no rows. It stands under the table's sideways scroller, not in a row
// spanning the table: there a narrow window would show it cut, or pushed against the scroller's edge.
import type { ReactNode } from "react";
import { LoadingLines } from "./loading-placeholder";

export function TableEmpty({ loading, message }: { loading: boolean; message: ReactNode }) {
  return <div className="px-3 py-7 text-center text-sm text-slate-500">{loading ? <LoadingLines /> : message}</div>;
}
