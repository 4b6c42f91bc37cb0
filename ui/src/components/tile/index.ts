// The small views that the grid, the loupe and the survey view share.
export { VerdictStripe } from "./VerdictStripe";
export { Thumbnail } from "./Thumbnail";
export { BadgeRow, ReasonBadges, reasonBadgeList, BadgeGlyph, badgeGlyphs } from "./badges";
export { Glyph, type GlyphName } from "./glyphs";
export { useT } from "./useT";
export { ScorePopover, ScoreLine } from "./ScorePopover";
export { CandidateMark } from "./CandidateMark";
export { VerdictChip, ScoreChip } from "./chips";
export { bandColor, verdictColor, tokenColor } from "../colors";
