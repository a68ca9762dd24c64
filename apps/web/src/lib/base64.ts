/** Base64 text of a byte array, built in slices so large files do not overflow the argument list. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const slice = 0x8000;
  for (let i = 0; i < bytes.length; i += slice) {
    binary += String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + slice)));
  }
  return btoa(binary);
}
