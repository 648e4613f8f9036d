// Comparing the plain values the models keep (boxes, styles, settings) regardless of which object holds them.

/** Equal as values: the same JSON text. */
export const mismoValor = (a: unknown, b: unknown): boolean => a === b || JSON.stringify(a) === JSON.stringify(b);
