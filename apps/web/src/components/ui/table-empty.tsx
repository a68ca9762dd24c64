// What a wide table shows under its rows: grey bars until its first answer, the reason of a failed read, the
// empty text while it has no rows. It stands under the table's sideways scroller, not in a row spanning the table:
// there a narrow window would show it cut, or pushed against the scroller's edge.
import type { ReactNode } from "react";
import type { ReadState } from "@/lib/react-query";
import { LoadingLines } from "./loading-placeholder";
import { ReadFailure } from "./read-failure";

export function TableEmpty({ read, rows, message }: { read: ReadState; rows: number; message: ReactNode }) {
  if (read.failure !== null && !read.loading) {
    return (
      <div className="px-3 py-3">
        <ReadFailure reason={read.failure} />
      </div>
    );
  }
  if (rows > 0) return null;
  return <div className="px-3 py-7 text-center text-sm text-slate-500">{read.loading ? <LoadingLines /> : message}</div>;
}
