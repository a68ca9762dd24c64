import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";

// The desktop web view is Chromium 102 (Qt 6.4); phones in companion mode run Safari 15 or later.
const browserTargets = ["chrome102", "safari15"];

export default defineConfig({
  plugins: [react()],
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  base: "/",
  build: {
    target: browserTargets,
    cssTarget: browserTargets,
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Report every chunk with its gzip size; the first-visit budget is checked by scripts/bundle-report.mjs.
    reportCompressedSize: true,
    chunkSizeWarningLimit: 700,
    rollupOptions: {
      output: {
        manualChunks(id) {
          if (id.includes("node_modules/react") || id.includes("node_modules/scheduler")) return "react";
          if (id.includes("node_modules/@tanstack")) return "query";
          return undefined;
        },
      },
    },
  },
  esbuild: { target: browserTargets },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
