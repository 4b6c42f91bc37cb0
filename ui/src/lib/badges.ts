// The warning badges of a frame: which badge each finding gets, how each severity is drawn, and
// the order badges stand in. Labels and explanations live in the catalogue.
//
//   const badges = frameBadges(frame, dupIds.has(frame.id));   // e.g. ["duplicate", "motionBlur"]
import type { Frame } from "./api";
import type { ReasonKey } from "./filters";

export type BadgeKey = ReasonKey | "duplicate" | "notPhoto";
export type BadgeSeverity = "bad" | "warn" | "note";
export type BadgeIcon =
  | "waves" | "focusDot" | "faceScan" | "sun" | "moon" | "sunset" | "emptyPicture" | "eye" | "scissors"
  | "stackedCopies" | "document";

// Labels and explanations live in the catalogue under `reasons.<key>.label` / `.explain`.
export const reasonBadges: Record<BadgeKey, { icon: BadgeIcon; severity: BadgeSeverity }> = {
  motionBlur: { icon: "waves", severity: "bad" },
  defocus: { icon: "focusDot", severity: "bad" },
  subjectSoft: { icon: "focusDot", severity: "warn" },
  faceUnclear: { icon: "faceScan", severity: "bad" },
  overexposed: { icon: "sun", severity: "warn" },
  underexposed: { icon: "moon", severity: "warn" },
  silhouette: { icon: "sunset", severity: "warn" },
  emptyFrame: { icon: "emptyPicture", severity: "warn" },
  eyesLookClosed: { icon: "eye", severity: "warn" },
  croppedByJoint: { icon: "scissors", severity: "warn" },
  duplicate: { icon: "stackedCopies", severity: "warn" },
  notPhoto: { icon: "document", severity: "note" },
};

// How a badge of each severity is drawn ("square" has a 2-pixel corner radius). Colours are names
// of theme tokens; an opacity applies to the colour beside it.
export interface BadgeStyle {
  shape: "square" | "rounded" | "pill";
  fill: { token: string; opacity: number };
  outline: { token: string; opacity: number } | null;
  icon: string;
}

export const badgeStyles: Record<BadgeSeverity, BadgeStyle> = {
  bad: { shape: "square", fill: { token: "reject", opacity: 1 }, outline: null, icon: "white" },
  warn: { shape: "rounded", fill: { token: "canvas", opacity: 0.85 }, outline: { token: "maybe", opacity: 0.6 }, icon: "maybe" },
  note: { shape: "pill", fill: { token: "canvas", opacity: 0.85 }, outline: { token: "dim", opacity: 0.6 }, icon: "ink" },
};

export const badgeOrder: readonly BadgeKey[] = [
  "notPhoto", "duplicate", "faceUnclear", "motionBlur", "defocus", "subjectSoft", "eyesLookClosed",
  "croppedByJoint", "overexposed", "underexposed", "silhouette", "emptyFrame",
];

// The frame's badges in `badgeOrder`; a reason text the table does not know gets none.
export function frameBadges(frame: Frame, isDuplicate: boolean): BadgeKey[] {
  const present = new Set<string>(frame.reasons);
  if (isDuplicate) present.add("duplicate");
  if (frame.notPhotograph) present.add("notPhoto");
  return badgeOrder.filter((key) => present.has(key));
}
