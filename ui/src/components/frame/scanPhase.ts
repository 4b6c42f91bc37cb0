// A scan is running while its phase is "collecting" or "analyzing"; "done" and "cancelled" end it.
import type { ScanProgress } from "../../lib/api";

export const scanRunning = (progress: ScanProgress | null) =>
  progress !== null && (progress.phase === "collecting" || progress.phase === "analyzing");

export const scanEnded = (progress: ScanProgress | null) =>
  progress !== null && (progress.phase === "done" || progress.phase === "cancelled");
