// The Rating of a frame, 0 to 100 (or -1 for a not-photograph), and the normalised aesthetics
// values it is made of; the loupe's score popover shows the same parts.
//
//   const rating = frameRating(frame);
import type { Band, Frame } from "./api";

const nimaRange = [3.5, 5.1] as const;
const clipRange = [1.9, 8.3] as const;
const technicalWeight = 0.5;
const clipWeight = 0.35;
const nimaWeight = 0.15;
const bandScale: Record<Band, { base: number; span: number }> = {
  green: { base: 67, span: 33 },
  amber: { base: 34, span: 32 },
  red: { base: 0, span: 33 },
};

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

function normalise(value: number | null, [low, high]: readonly [number, number]): number | null {
  return value === null ? null : clamp01((value - low) / (high - low));
}

export const clipNorm = (value: number | null) => normalise(value, clipRange);
export const nimaNorm = (value: number | null) => normalise(value, nimaRange);

export function normBand(x: number): Band {
  if (x >= 0.66) return "green";
  if (x >= 0.33) return "amber";
  return "red";
}

// Ratings of frame records already seen. Records are never changed in place (a changed frame is a
// new record), so a record's Rating never goes stale.
const ratings = new WeakMap<Frame, number>();

// The Rating: the band's base plus r times its span, halves rounded up. r is the technical score
// alone, except for a green frame with aesthetics scores, where it is half technical and half the
// weighted mean of the aesthetics values present. -1 marks a not-photograph.
export function frameRating(frame: Frame): number {
  let rating = ratings.get(frame);
  if (rating === undefined) {
    rating = ratingOf(frame);
    ratings.set(frame, rating);
  }
  return rating;
}

function ratingOf(frame: Frame): number {
  if (frame.notPhotograph) return -1;
  const s = clamp01(frame.score / 100);
  let r = s;
  if (frame.band === "green") {
    const c = clipNorm(frame.aestheticClip);
    const n = nimaNorm(frame.aestheticNima);
    if (c !== null || n !== null) {
      const weighted = (c ?? 0) * clipWeight + (n ?? 0) * nimaWeight;
      const weights = (c === null ? 0 : clipWeight) + (n === null ? 0 : nimaWeight);
      r = technicalWeight * s + (1 - technicalWeight) * (weighted / weights);
    }
  }
  const { base, span } = bandScale[frame.band] ?? bandScale.red;
  return Math.floor(base + span * r + 0.5);
}
