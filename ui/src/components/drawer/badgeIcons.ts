// The artwork of the badge icons: one glyph of the icon set per icon name of the badge table.
//
//   const Icon = badgeIcons[reasonBadges.motionBlur.icon];  <Icon size={14} aria-hidden />
import {
  CircleDot, Copy, Eye, FileText, ImageOff, Moon, ScanFace, Scissors, Sun, Sunset, WavesHorizontal,
  type LucideIcon,
} from "lucide-react";
import type { BadgeIcon } from "../../lib/filters";

export const badgeIcons: Record<BadgeIcon, LucideIcon> = {
  waves: WavesHorizontal,
  focusDot: CircleDot,
  faceScan: ScanFace,
  sun: Sun,
  moon: Moon,
  sunset: Sunset,
  emptyPicture: ImageOff,
  eye: Eye,
  scissors: Scissors,
  stackedCopies: Copy,
  document: FileText,
};
