// The small views that the grid, the loupe and the survey view share.
export { VerdictStripe } from "./VerdictStripe";
export { BadgeRow, ReasonBadges, reasonBadgeList, badgeIcons } from "./badges";
export { ScorePopover, ScoreLine } from "./ScorePopover";
export { CandidateMark } from "./CandidateMark";
export { VerdictChip, ScoreChip } from "./chips";
export { bandColor, verdictColor, tokenColor } from "./colors";
