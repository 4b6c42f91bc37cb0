// Warning badges: one square box per badge key, drawn by its severity, titled with its label and
// explanation.
//
//   <BadgeRow badges={frameBadges(frame, isDup)} onHover={setHovered} />
//   <ReasonBadges reasons={frame.reasons} dup={isDup} notPhoto={frame.notPhotograph} size={14} />
import { memo, type CSSProperties } from "react";
import { badgeStyles, reasonBadges, type BadgeIcon, type BadgeKey, type BadgeSeverity } from "../../lib/badges";
import { tokenColor } from "../colors";
import { Glyph, type GlyphName } from "./glyphs";
import { useT } from "./useT";

export const badgeGlyphs: Record<BadgeIcon, GlyphName> = {
  waves: "waves",
  focusDot: "circleDot",
  faceScan: "scanFace",
  sun: "sun",
  moon: "moon",
  sunset: "sunset",
  emptyPicture: "imageOff",
  eye: "eye",
  scissors: "scissors",
  stackedCopies: "copy",
  document: "fileText",
};

export function BadgeGlyph({ badge, size }: { badge: BadgeKey; size: number }) {
  return <Glyph name={badgeGlyphs[reasonBadges[badge].icon]} size={size} />;
}

const shapeRadius = { square: "2px", rounded: "5px", pill: "9999px" } as const;

function severityStyle(severity: BadgeSeverity, box: number): CSSProperties {
  const style = badgeStyles[severity];
  return {
    width: box,
    height: box,
    borderRadius: shapeRadius[style.shape],
    background: tokenColor(style.fill.token, style.fill.opacity),
    border: style.outline ? `1px solid ${tokenColor(style.outline.token, style.outline.opacity)}` : undefined,
    color: tokenColor(style.icon),
  };
}

export function badgeLabel(t: (key: string) => string, key: BadgeKey): string {
  return t(`reasons.${key}.label`);
}

// A reason text that the table does not know gets no badge.
function knownBadge(key: string): key is BadgeKey {
  return Object.hasOwn(reasonBadges, key);
}

interface BadgeRowProps {
  badges: readonly BadgeKey[];
  size?: number;
  onHover?: (key: BadgeKey | null) => void;
}

export const BadgeRow = memo(function BadgeRow({ badges, size = 12, onHover }: BadgeRowProps) {
  const t = useT();
  const shown = badges.filter(knownBadge);
  if (shown.length === 0) return null;
  return (
    <div className="flex items-center gap-[3px]" data-testid="badge-row">
      {shown.map((key) => {
        const { severity } = reasonBadges[key];
        return (
          <span
            key={key}
            data-badge={key}
            title={`${badgeLabel(t, key)}. ${t(`reasons.${key}.explain`)}`}
            className="flex shrink-0 items-center justify-center"
            style={severityStyle(severity, size + 8)}
            onPointerEnter={onHover && (() => onHover(key))}
            onPointerLeave={onHover && (() => onHover(null))}
          >
            <BadgeGlyph badge={key} size={size} />
          </span>
        );
      })}
    </div>
  );
});

interface ReasonBadgesProps {
  reasons: readonly string[];
  size?: number;
  dup?: boolean;
  notPhoto?: boolean;
}

// The badges of a frame in the order they are given: not a photo, duplicate, then the reasons.
export function reasonBadgeList(reasons: readonly string[], dup: boolean, notPhoto: boolean): BadgeKey[] {
  const list: string[] = [];
  if (notPhoto) list.push("notPhoto");
  if (dup) list.push("duplicate");
  list.push(...reasons);
  return list.filter(knownBadge);
}

export function ReasonBadges({ reasons, size = 12, dup = false, notPhoto = false }: ReasonBadgesProps) {
  return <BadgeRow badges={reasonBadgeList(reasons, dup, notPhoto)} size={size} />;
}
