// Why a write the user started did not go through, drawn where it was started: inside its form, its dialog or
// the row of a list, so that on a phone it is not left in a banner scrolled out of sight.

export function FailureNote({ message, className = "" }: { message: string | null; className?: string }) {
  if (!message) return null;
  return (
    <p
      role="alert"
      className={`break-words rounded-xl border border-rose-200 bg-rose-50 px-3 py-2 text-sm text-rose-700 ${className}`}
    >
      {message}
    </p>
  );
}
