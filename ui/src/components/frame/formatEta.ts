// The scan's time estimate as minutes and seconds: at least one second, seconds rounded up.
//
//   formatEta(61_000)   // "1:01"
export function formatEta(ms: number): string {
  const s = Math.max(1, Math.ceil(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
