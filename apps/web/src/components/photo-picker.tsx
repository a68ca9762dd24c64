import { useRef, type ReactNode } from "react";

/** What the photo pickers accept: images, also HEIC and HEIF, which the uploader converts in the page. */
export const PHOTO_ACCEPT = "image/*,.heic,.heif,.avif,.jfif";

/**
 * A hidden file input opened by the caller's button. The input is emptied after each choice, so that the
 * same file can be chosen again.
 */
export function PhotoPicker({
  multiple = false,
  onFiles,
  testId,
  children,
}: {
  multiple?: boolean;
  onFiles(files: File[]): void;
  testId?: string;
  /** Draws the opener; call `open` from its click. */
  children(open: () => void): ReactNode;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <input
        ref={input}
        type="file"
        accept={PHOTO_ACCEPT}
        multiple={multiple}
        className="hidden"
        data-testid={testId}
        onChange={(e) => {
          const files = [...(e.target.files ?? [])];
          e.target.value = "";
          if (files.length > 0) onFiles(files);
        }}
      />
      {children(() => input.current?.click())}
    </>
  );
}
