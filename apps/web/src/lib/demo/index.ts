// The demo sandbox: an in-page imitation of the API over a sample journal that lives in page memory only.
// Loaded with a dynamic import when the address asks for the demo, so the normal app never downloads it.
import { ApiError, type ApiRequestOptions } from "../api-client";
import type { DemoBackend } from "../demo-mode";
import { saveDemoDownload } from "./downloads";
import { clone, type Rec } from "./records";
import { DemoRouter } from "./router";
import { careFinanceRoutes } from "./routes-care-finance";
import { otherRoutes } from "./routes-other";
import { petRoutes } from "./routes-pets";
import { buildSampleJournal } from "./sample-journal";
import type { SandboxState } from "./state";

const API_PREFIX = "/api/v1";

export interface DemoSandbox extends DemoBackend {
  /** Builds the sample journal again from today's date; every change is lost. */
  reset(): void;
  /** The current state, for tests. */
  readonly state: SandboxState;
}

function parseBody(body: ApiRequestOptions["body"]): Rec {
  if (typeof body !== "string") return {};
  try {
    const value: unknown = JSON.parse(body);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Rec) : {};
  } catch {
    return {};
  }
}

export function createDemoSandbox(): DemoSandbox {
  let state = buildSampleJournal();
  const router = new DemoRouter([...petRoutes(), ...careFinanceRoutes(), ...otherRoutes()]);

  return {
    get state() {
      return state;
    },
    reset() {
      state = buildSampleJournal();
    },
    async request(path: string, options: ApiRequestOptions = {}) {
      // Yield once, as a real request would, before anything is handled.
      await Promise.resolve();
      const method = (options.method ?? "GET").toUpperCase();
      const url = new URL(path, "http://demo.invalid");
      const fullPath = url.pathname;
      const routePath = fullPath.startsWith(API_PREFIX) ? fullPath.slice(API_PREFIX.length) : fullPath;
      const found = fullPath.startsWith(API_PREFIX) ? router.find(method, routePath) : null;
      if (!found) {
        throw new ApiError(404, "DEMO_ENDPOINT_NOT_FOUND", `Demo 模式尚未模擬路徑: ${method} ${fullPath}`);
      }
      const result = found.route.handle({
        method,
        path: routePath,
        query: url.searchParams,
        body: parseBody(options.body),
        form: typeof FormData !== "undefined" && options.body instanceof FormData ? options.body : null,
        id: found.id,
        state,
      });
      return clone(result);
    },
    async download(path: string, fallbackName: string) {
      await Promise.resolve();
      return saveDemoDownload(state, path, fallbackName);
    },
  };
}
