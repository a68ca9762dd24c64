// Every number field of the app: the browser's number input, which reads full-width digits, with its rule for
// the marks the browser would drop (`fieldChanged` in number-grid): a mark never goes in, and while one left
// out changes what the shown digits mean the field is refused, with the reason under it. A form may refuse
// the field for a reason of its own (`refusal`), shown and kept from saving the same way. A part that reads the
// field as it is typed (a calculator, an estimate) follows its refusal with `useFieldRefusals` and reads a
// refused field as empty: its digits are not the number the household typed.
import {
  forwardRef,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type CompositionEvent,
  type InputHTMLAttributes,
} from "react";
import { useLanguage } from "@/lib/i18n/language-context";
import {
  fieldChanged,
  markRefusal,
  marksTyped,
  splitMarks,
  typedNumber,
  waitingDropped,
  type MarkRefusal,
  type PutIn,
  type TypedNumber,
} from "@/lib/number-grid";

type NumberInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "type"> & {
  /** The form's own reason to refuse the field, shown under it; null or absent when it has none. */
  refusal?: string | null;
  /**
   * Told when the field's refusal for a mark starts or ends; within an edit, before the change handler runs.
   * A field taken from the page while refused tells that it is no longer.
   */
  onRefusedChange?(refused: boolean): void;
};

/** Writes the field's text past React's record of it, so that the input event that follows counts as an edit. */
function putValue(el: HTMLInputElement, text: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(el, text);
}

/** Writes the field's text and tells the form, as typing would. */
function putIn(el: HTMLInputElement, text: string) {
  putValue(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

export const NumberInput = forwardRef<HTMLInputElement, NumberInputProps>(function NumberInput(
  { refusal: formRefusal, onRefusedChange, ...props },
  ref,
) {
  const { dict } = useLanguage();
  const reasonId = useId();
  const field = useRef<HTMLInputElement | null>(null);
  const typed = useRef<TypedNumber>(typedNumber(""));
  // What the last insertion put in, read when the field tells of its new value.
  const put = useRef<PutIn | "history" | undefined>(undefined);
  // The value the household's last edit left, to tell it from a value the form sets (a reset, a row opened).
  const lastInput = useRef<string | null>(null);
  const [marks, setMarks] = useState<MarkRefusal>(null);
  // Whether the parent was last told that the field is refused, and its callback of the latest render.
  const told = useRef(false);
  const onRefused = useRef(onRefusedChange);
  onRefused.current = onRefusedChange;
  const tell = useCallback((refused: boolean) => {
    if (refused === told.current) return;
    told.current = refused;
    onRefused.current?.(refused);
  }, []);

  const follow = useCallback(
    (next: TypedNumber) => {
      typed.current = next;
      const refusal = markRefusal(next);
      setMarks(refusal);
      tell(refusal !== null);
    },
    [tell],
  );

  useEffect(() => {
    const el = field.current;
    if (!el) return;
    if (lastInput.current === null) typed.current = typedNumber(el.value);
    const before = (e: InputEvent) => {
      // An input method's text is read once it is committed.
      if (e.isComposing || e.inputType === "insertCompositionText") return;
      if (e.inputType.startsWith("delete") || e.inputType.startsWith("history")) {
        follow(waitingDropped(typed.current));
        put.current = e.inputType.startsWith("history") ? "history" : undefined;
        return;
      }
      const given = splitMarks(e.data ?? e.dataTransfer?.getData("text/plain") ?? "");
      put.current = given;
      // Without marks the text goes in as given; where it cannot be held back the browser drops them itself.
      if (given.marks.length === 0 || !e.cancelable) return;
      e.preventDefault();
      if (given.text === "") {
        put.current = undefined;
        follow(marksTyped(typed.current, given.marks));
        return;
      }
      // The rest goes in where the insertion would have, over a selection as a paste does, once this event is over.
      queueMicrotask(() => {
        if (document.activeElement !== el || !document.execCommand("insertText", false, given.text))
          putIn(el, el.value + given.text);
      });
    };
    el.addEventListener("beforeinput", before);
    return () => el.removeEventListener("beforeinput", before);
  }, [follow]);

  // An input method's text left as typed (committed by a click away) is text the browser cannot read, shown
  // with every mark in it and an empty value; once an edit makes it readable, none of its marks is out of sight.
  const unreadable = useRef(false);
  const edited = (el: HTMLInputElement, put?: PutIn | "history"): TypedNumber => {
    const was = unreadable.current;
    unreadable.current = el.validity.badInput;
    return fieldChanged(was && !unreadable.current ? { ...typed.current, marks: [] } : typed.current, el.value, put);
  };

  // Read in the change handler, before the form's: a state set outside it would draw the field again with
  // the form's value of before the edit, undoing the edit.
  const onChange = (e: ChangeEvent<HTMLInputElement>) => {
    lastInput.current = e.target.value;
    const native = e.nativeEvent as InputEvent;
    // An input method's text is read once it is committed; Chromium tells of its value before that, and the
    // parent then hears already whether that text is refused, so that it never reads the value as a number.
    if (native.isComposing)
      tell(markRefusal(fieldChanged(typed.current, e.target.value, splitMarks(composing.current))) !== null);
    else {
      follow(edited(e.target, put.current));
      put.current = undefined;
    }
    props.onChange?.(e);
  };
  // The input method's text so far: the input event's own data may already be what the field kept of it.
  const composing = useRef("");
  const onCompositionUpdate = (e: CompositionEvent<HTMLInputElement>) => {
    composing.current = e.data ?? "";
    props.onCompositionUpdate?.(e);
  };
  const onCompositionEnd = (e: CompositionEvent<HTMLInputElement>) => {
    composing.current = "";
    follow(edited(e.currentTarget, splitMarks(e.data ?? "")));
    put.current = undefined;
    props.onCompositionEnd?.(e);
  };

  // A field taken from the page while refused (a sub-tab or a panel closed over a form that outlives it)
  // empties its value in the form: drawn again, it could not tell that its digits were read through a mark.
  const leaving = useRef({ refused: false, onChange: props.onChange });
  leaving.current = { refused: marks !== null, onChange: props.onChange };
  useEffect(() => {
    const el = field.current;
    return () => {
      tell(false);
      const { refused, onChange } = leaving.current;
      if (!refused || !el || !onChange) return;
      putValue(el, "");
      onChange({ target: el, currentTarget: el } as ChangeEvent<HTMLInputElement>);
    };
  }, [tell]);

  // A value the form puts in starts the field afresh.
  const value = props.value === undefined ? undefined : String(props.value);
  useEffect(() => {
    if (value !== undefined && value !== lastInput.current) {
      lastInput.current = value;
      unreadable.current = field.current?.validity.badInput ?? false;
      follow(typedNumber(value));
    }
  }, [value, follow]);

  const reason =
    marks === "comma" ? dict.common.numberCommaRefused : marks === "mark" ? dict.common.numberMarkRefused : (formRefusal ?? null);
  useLayoutEffect(() => {
    field.current?.setCustomValidity(reason ?? "");
  }, [reason]);

  const setRefs = useCallback(
    (el: HTMLInputElement | null) => {
      field.current = el;
      if (typeof ref === "function") ref(el);
      else if (ref) ref.current = el;
    },
    [ref],
  );

  const describedBy = [props["aria-describedby"], reason ? reasonId : null].filter(Boolean).join(" ") || undefined;
  return (
    <>
      <input
        type="number"
        {...props}
        ref={setRefs}
        onChange={onChange}
        onCompositionUpdate={onCompositionUpdate}
        onCompositionEnd={onCompositionEnd}
        aria-invalid={reason ? true : props["aria-invalid"] || undefined}
        aria-describedby={describedBy}
      />
      {reason && (
        <span id={reasonId} role="alert" className="mt-1 block basis-full text-xs text-rose-600" data-testid="number-refusal">
          {reason}
        </span>
      )}
    </>
  );
});

/**
 * Which number fields of a part that reads them as they are typed (a calculator, an estimate) are refused:
 * give each field `onRefusedChange={told(key)}` and read a refused field as empty. `isRefused` is the state
 * drawn; `isRefusedNow` also holds the refusal of the edit a change handler is handling, told just before it.
 */
export function useFieldRefusals<K extends string>() {
  const [drawn, setDrawn] = useState<ReadonlySet<K>>(() => new Set());
  const now = useRef(drawn);
  const told = useCallback(
    (key: K) => (refused: boolean) => {
      if (now.current.has(key) === refused) return;
      const next = new Set(now.current);
      if (refused) next.add(key);
      else next.delete(key);
      now.current = next;
      setDrawn(next);
    },
    [],
  );
  const isRefused = useCallback((key: K) => drawn.has(key), [drawn]);
  const isRefusedNow = useCallback((key: K) => now.current.has(key), []);
  return { isRefused, isRefusedNow, told };
}
