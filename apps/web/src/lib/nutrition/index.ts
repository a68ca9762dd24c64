// The nutrition helpers: pure functions shared by the diet wiki, the calculators and the daily screens.

export * from "./analysis";
export * from "./dry-matter";
export * from "./energy";
export * from "./food-types";
export * from "./portion";
export * from "./rounding";
export * from "./transition";
