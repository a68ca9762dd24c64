// A local stand-in for the maker's version manifest, handed to tavvik-server through
// FERNWHIST_UPDATE_CHECK_URL. It answers 404 (no check) until a test sets a manifest.
import { createServer } from "node:http";

export async function startManifestStandIn() {
  let manifest = null;
  const server = createServer((req, res) => {
    if (manifest === null) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(manifest));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/manifest.json`,
    /** The manifest answered from now on; null for 404. */
    set(next) {
      manifest = next;
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
