// Every number field of the app: the browser's number input, which reads full-width digits, with its comma
// rule (`watchComma`): a comma never goes in, and one that is not a thousands separator refuses the field,
// with the reason under it, until the household deletes from the field or the form sets its value.
import { forwardRef, useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type InputHTMLAttributes } from "react";
import { useLanguage } from "@/lib/i18n/language-context";
import { NO_COMMA, commaRefused, watchComma, type CommaWatch } from "@/lib/number-grid";

type NumberInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "type">;

/** Writes the field's text and tells the form, as typing would (past the value the form last set). */
function putIn(el: HTMLInputElement, text: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

export const NumberInput = forwardRef<HTMLInputElement, NumberInputProps>(function NumberInput(props, ref) {
  const { dict } = useLanguage();
  const reasonId = useId();
  const field = useRef<HTMLInputElement | null>(null);
  const watch = useRef<CommaWatch>(NO_COMMA);
  // The value the household's last edit left, to tell it from a value the form sets (a reset, a row opened).
  const typedValue = useRef<string | null>(null);
  const [refused, setRefused] = useState(false);
  const reason = dict.common.numberCommaRefused;

  const setWatch = useCallback((next: CommaWatch) => {
    watch.current = next;
    setRefused(commaRefused(next));
  }, []);

  useEffect(() => {
    const el = field.current;
    if (!el) return;
    const before = (e: InputEvent) => {
      if (e.inputType.startsWith("delete") || e.inputType.startsWith("history")) {
        // Nothing hidden is left in the field: what it shows after this is what it reads.
        setWatch(NO_COMMA);
        return;
      }
      const text = e.data ?? e.dataTransfer?.getData("text/plain") ?? "";
      const step = watchComma(watch.current, text, el.value);
      if (step.cancel && e.cancelable) {
        e.preventDefault();
        setWatch(step.watch);
        const insert = step.insert;
        // Put in once this event is over, as an edit the form hears of like any other.
        if (insert !== undefined) queueMicrotask(() => putIn(el, el.value + insert));
      } else if (step.cancel) {
        // An input method's text cannot be held back: the comma stays in sight and the field stays refused.
        setWatch({ digitsAfter: null, bad: true });
      } else {
        setWatch(step.watch);
      }
    };
    const after = () => {
      typedValue.current = el.value;
    };
    el.addEventListener("beforeinput", before);
    el.addEventListener("input", after);
    return () => {
      el.removeEventListener("beforeinput", before);
      el.removeEventListener("input", after);
    };
  }, [setWatch]);

  // A value the form puts in starts the field afresh.
  const value = props.value === undefined ? undefined : String(props.value);
  useEffect(() => {
    if (value !== undefined && value !== typedValue.current) {
      typedValue.current = value;
      setWatch(NO_COMMA);
    }
  }, [value, setWatch]);

  useLayoutEffect(() => {
    field.current?.setCustomValidity(refused ? reason : "");
  }, [refused, reason]);

  const setRefs = useCallback(
    (el: HTMLInputElement | null) => {
      field.current = el;
      if (typeof ref === "function") ref(el);
      else if (ref) ref.current = el;
    },
    [ref],
  );

  const describedBy = [props["aria-describedby"], refused ? reasonId : null].filter(Boolean).join(" ") || undefined;
  return (
    <>
      <input
        type="number"
        {...props}
        ref={setRefs}
        aria-invalid={refused || props["aria-invalid"] || undefined}
        aria-describedby={describedBy}
      />
      {refused && (
        <span id={reasonId} role="alert" className="mt-1 block basis-full text-xs text-rose-600" data-testid="number-refusal">
          {reason}
        </span>
      )}
    </>
  );
});
