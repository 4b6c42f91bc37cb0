// Texts and small facts the finishing dialogs share: sizes in MB and GB, the reason the Trash
// refuses a batch, and whether the scan still runs.
//
//   formatSize(3_500_000)                                  // "3.3 MB"
//   blockMessage({ kind: "tooBig", needBytes, freeBytes })   // "The Trash needs …"
import i18next from "i18next";
import type { RecycleBlocker, ScanProgress } from "../../lib/api";
import { decimal } from "../../lib/numbers";

const mebibyte = 1_048_576;

// One decimal under 10 MB, none up to 1024 MB, then GB with one decimal. The unit is chosen on the
// unrounded value, so 1023.9 MB reads "1024 MB" and 9.99 MB reads "10.0 MB". The decimal mark is the
// language's ("1,5 GB" in German).
export function formatSize(bytes: number): string {
  const mb = i18next.t("common.mb");
  if (!(bytes > 0)) return `0 ${mb}`;
  const m = bytes / mebibyte;
  if (m < 10) return `${decimal(m, 1)} ${mb}`;
  if (m < 1024) return `${Math.round(m)} ${mb}`;
  return `${decimal(m / 1024, 1)} ${i18next.t("common.gb")}`;
}

// Why nothing was sent to the Trash, in the user's words.
export function blockMessage(blocker: RecycleBlocker): string {
  if (blocker.kind === "tooBig") {
    return i18next.t("recycle.blocked.tooBig", {
      need: formatSize(blocker.needBytes),
      free: formatSize(blocker.freeBytes),
    });
  }
  return i18next.t(`recycle.blocked.${blocker.kind}`);
}

// The finishing actions wait for the scan: verdicts still change while it collects or analyses.
export function scanRunning(progress: ScanProgress | null): boolean {
  return progress !== null && (progress.phase === "collecting" || progress.phase === "analyzing");
}
