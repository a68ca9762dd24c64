// The in-page API's routing: exact paths before patterns, as the real router prefers literal segments.
import { ApiError } from "../api-client";
import type { Rec } from "./records";
import type { SandboxState } from "./state";

export interface DemoRequest {
  method: string;
  /** The path under /api/v1, without the query. */
  path: string;
  query: URLSearchParams;
  /** The JSON body; an empty record when there is none or it does not parse. */
  body: Rec;
  form: FormData | null;
  /** The identifier segment of a pattern route. */
  id: string;
  state: SandboxState;
}

export type DemoHandler = (req: DemoRequest) => unknown;

export interface DemoRoute {
  method: string;
  /** A path under /api/v1; "{id}" stands for one segment. */
  path: string;
  handle: DemoHandler;
}

/** A 404 of the kind of record that was not found. */
export function notFound(message: string): ApiError {
  return new ApiError(404, "NOT_FOUND", message);
}

function matches(pattern: string, path: string): string | null {
  const want = pattern.split("/");
  const got = path.split("/");
  if (want.length !== got.length) return null;
  let id: string | null = null;
  for (let i = 0; i < want.length; i += 1) {
    if (want[i] === "{id}") {
      if (!got[i]) return null;
      id = decodeURIComponent(got[i]!);
    } else if (want[i] !== got[i]) {
      return null;
    }
  }
  return id ?? "";
}

export class DemoRouter {
  private readonly exact: DemoRoute[];
  private readonly patterns: DemoRoute[];

  constructor(routes: DemoRoute[]) {
    this.exact = routes.filter((r) => !r.path.includes("{"));
    this.patterns = routes.filter((r) => r.path.includes("{"));
  }

  /** The first route that takes the method and path, exact paths first; null when none does. */
  find(method: string, path: string): { route: DemoRoute; id: string } | null {
    for (const route of this.exact) {
      if (route.method === method && route.path === path) return { route, id: "" };
    }
    for (const route of this.patterns) {
      if (route.method !== method) continue;
      const id = matches(route.path, path);
      if (id !== null) return { route, id };
    }
    return null;
  }
}
