import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/app";
import { petsQueryOptions } from "./lib/api/get-pets";
import { settingsQueryOptions } from "./lib/api/get-settings";
import { hasDesktopBridge } from "./lib/bridge-types";
import { connectionKnown, getConnection, resolveConnection } from "./lib/connection";
import { installDemoBackend, isDemoParam } from "./lib/demo-mode";
import { createQueryClient } from "./lib/react-query";
import "./index.css";

const queryClient = createQueryClient();

/** How long the first render waits for a desktop host that has not answered; the page then says it is connecting. */
const HOST_ANSWER_WAIT_MS = 1_000;

async function start(root: HTMLElement): Promise<void> {
  // The sandbox is fetched only when the address asks for it, so the normal app never pays for it.
  if (isDemoParam(window.location.search)) {
    const { createDemoSandbox } = await import("./lib/demo");
    installDemoBackend(createDemoSandbox());
  }
  // The desktop host answers at once, and says whether it could open the journal at all: the first render must
  // know, so that a window without a journal never draws one. A failed answer is left to the first API call; one
  // that does not come keeps no window blank: the page says it is connecting until it comes (app.tsx).
  if (hasDesktopBridge()) {
    await Promise.race([
      resolveConnection().catch(() => undefined),
      new Promise((resolve) => setTimeout(resolve, HOST_ANSWER_WAIT_MS)),
    ]);
  }
  // The shell's first two questions go out now, so their answers travel while the first render is laid out
  // and drawn; the shell's own queries join them (or refresh them once answered).
  if (!getConnection().startRefusal && connectionKnown()) {
    void queryClient.prefetchQuery(settingsQueryOptions());
    void queryClient.prefetchQuery(petsQueryOptions());
  }
  createRoot(root).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <App />
      </QueryClientProvider>
    </StrictMode>,
  );
}

const root = document.getElementById("root");
if (root) void start(root);
