// What a screen or a card shows until its list's first answer arrives: grey bars in place of the content,
// never the empty-state text (nothing is known yet) and never a spinner's flicker on a fast answer.

/** Grey bars for the inside of a card while its list loads. */
export function LoadingLines({ lines = 3 }: { lines?: number }) {
  return (
    <div className="space-y-2.5 py-2" aria-busy="true" data-testid="loading-placeholder">
      {Array.from({ length: lines }, (_, i) => (
        <div key={i} className={`h-3.5 animate-pulse rounded-full bg-slate-100 ${i === lines - 1 ? "w-2/3" : "w-full"}`} />
      ))}
    </div>
  );
}

/** A screen's frame while the data it is drawn from has not answered: a heading bar over two cards. */
export function LoadingScreen() {
  return (
    <div className="mx-auto max-w-5xl space-y-4" aria-busy="true" data-testid="loading-placeholder">
      <div className="h-7 w-48 animate-pulse rounded-lg bg-slate-100" />
      {[0, 1].map((card) => (
        <div key={card} className="space-y-2.5 rounded-2xl border border-slate-200 bg-white p-5 shadow-sm">
          {[0, 1, 2].map((i) => (
            <div key={i} className={`h-3.5 animate-pulse rounded-full bg-slate-100 ${i === 2 ? "w-2/3" : "w-full"}`} />
          ))}
        </div>
      ))}
    </div>
  );
}

/**
 * A select's place while its choices load: the field's frame with a grey bar, so no "none" choice shows.
 * Spans, since it stands inside a field's label. The class gives its size: a field's, "h-[38px] w-full".
 */
export function LoadingField({ className = "h-[38px] w-full" }: { className?: string }) {
  return (
    <span
      className={`loading-field flex items-center rounded-xl border border-slate-200 bg-white px-3 ${className}`}
      aria-busy="true"
      data-testid="loading-placeholder"
    >
      <span className="h-3.5 w-2/3 animate-pulse rounded-full bg-slate-100" />
    </span>
  );
}

/**
 * A figure's place while it loads: a grey bar in a box one line of the figure's text high, in place of a 0 or
 * a made-up value. The class gives the box its display and size ("flex h-7 w-28", "inline-flex h-5 w-24").
 */
export function LoadingFigure({ className }: { className: string }) {
  return (
    <span className={`items-center ${className}`} aria-busy="true" data-testid="loading-placeholder">
      <span className="h-4 w-full animate-pulse rounded-full bg-slate-100" />
    </span>
  );
}
