// Which frames pass the drawer's filters: the filter keys and the test a frame passes. Pure
// functions over frame records and the sets passed in.
//
//   const passes = frameFilter(new Set(["keep", "people"]), dupIds, minStars, labels);
//   const shown = frames.filter(passes);
import type { Frame } from "./api";

export const reasonKeys = [
  "motionBlur", "defocus", "subjectSoft", "overexposed", "underexposed", "emptyFrame",
  "eyesLookClosed", "croppedByJoint", "faceUnclear", "silhouette",
] as const;
export type ReasonKey = (typeof reasonKeys)[number];

// The order of the reason rows in the side drawer.
export const findingsOrder: readonly ReasonKey[] = [
  "faceUnclear", "eyesLookClosed", "croppedByJoint", "motionBlur", "defocus", "subjectSoft", "overexposed",
  "underexposed", "silhouette", "emptyFrame",
];

export type VerdictFilterKey = "keep" | "maybe" | "reject" | "notPhoto";
export type FeatureFilterKey = "people" | "noPeople" | "dup" | ReasonKey;
export type FilterKey = VerdictFilterKey | FeatureFilterKey;

const verdictFilterKeys: ReadonlySet<string> = new Set<VerdictFilterKey>(["keep", "maybe", "reject", "notPhoto"]);

export function isVerdictFilter(key: FilterKey): key is VerdictFilterKey {
  return verdictFilterKeys.has(key);
}

function matchesVerdict(frame: Frame, key: VerdictFilterKey): boolean {
  return key === "notPhoto" ? frame.notPhotograph : frame.verdict === key;
}

function matchesFeature(frame: Frame, key: FeatureFilterKey, dupIds: ReadonlySet<string>): boolean {
  switch (key) {
    case "people":
      return frame.hasPeople;
    case "noPeople":
      return !frame.hasPeople;
    case "dup":
      return dupIds.has(frame.id);
    default:
      return frame.reasons.includes(key);
  }
}

// Whether a frame passes the filters, the star limit and the label set, as `filterAndSort` decides.
export function frameFilter(
  filters: ReadonlySet<FilterKey>,
  dupIds: ReadonlySet<string> = new Set(),
  minStars = 0,
  labels: ReadonlySet<number> = new Set(),
): (frame: Frame) => boolean {
  const verdictKeys: VerdictFilterKey[] = [];
  const featureKeys: FeatureFilterKey[] = [];
  for (const key of filters) {
    if (isVerdictFilter(key)) verdictKeys.push(key);
    else featureKeys.push(key);
  }
  return (frame) =>
    (verdictKeys.length === 0 || verdictKeys.some((key) => matchesVerdict(frame, key))) &&
    (featureKeys.length === 0 || featureKeys.some((key) => matchesFeature(frame, key, dupIds))) &&
    (minStars <= 0 || frame.stars >= minStars) &&
    (labels.size === 0 || (frame.label !== null && labels.has(frame.label)));
}
