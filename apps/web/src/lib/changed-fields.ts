/**
 * The members of an edit form's body whose values differ from the body the form would have sent as
 * opened: what the user changed. An update sends only these, so a member changed on another page while
 * the form was open keeps that change. A cleared member differs from its stored value and goes as null.
 * `together` lists members that make one value (a price and its currency, a size and its unit): when one
 * of a group changed, the whole group goes, so no stored row pairs one page's number with another's unit.
 * An untouched member of such a group goes as `read` holds it when given (the stored value of a field that
 * shows it rounded), so travelling with its partner does not round it.
 */
export function changedFields<T extends object>(
  opened: T,
  edited: T,
  together: readonly (readonly (keyof T)[])[] = [],
  read: Partial<T> = {},
): Partial<T> {
  const out: Partial<T> = {};
  for (const key of Object.keys(edited) as (keyof T)[]) {
    if (JSON.stringify(edited[key]) !== JSON.stringify(opened[key])) out[key] = edited[key];
  }
  for (const group of together) {
    if (!group.some((key) => key in out)) continue;
    for (const key of group) {
      if (key in out || !(key in edited)) continue;
      out[key] = key in read ? read[key] : edited[key];
    }
  }
  return out;
}
