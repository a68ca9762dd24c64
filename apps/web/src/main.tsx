import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/app";
import { petsQueryOptions } from "./lib/api/get-pets";
import { settingsQueryOptions } from "./lib/api/get-settings";
import { installDemoBackend, isDemoParam } from "./lib/demo-mode";
import { createQueryClient } from "./lib/react-query";
import "./index.css";

const queryClient = createQueryClient();

async function start(root: HTMLElement): Promise<void> {
  // The sandbox is fetched only when the address asks for it, so the normal app never pays for it.
  if (isDemoParam(window.location.search)) {
    const { createDemoSandbox } = await import("./lib/demo");
    installDemoBackend(createDemoSandbox());
  }
  // The shell's first two questions go out now, so their answers travel while the first render is laid out
  // and drawn; the shell's own queries join them (or refresh them once answered).
  void queryClient.prefetchQuery(settingsQueryOptions());
  void queryClient.prefetchQuery(petsQueryOptions());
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
