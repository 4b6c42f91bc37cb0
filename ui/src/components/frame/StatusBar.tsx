// The status bar under the work area: the folder, the counts, how far the cull has come, the
// selection, skipped videos, and the current frame with its stars, label and verdict.
import { FileText, Film, Flag } from "lucide-react";
import { Fragment, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Frame } from "../../lib/api";
import { useReviewProgress, useVisibleFrames } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import { verdictColors } from "../colors";
import { LabelButtons } from "../rating/LabelButtons";
import { StarButtons } from "../rating/StarButtons";
import { useSelectedVisible } from "./useSelectedVisible";

// The percentage of the cull, rounded to a whole number; 0 while nothing is analysed.
export function percentDone(done: number, total: number): number {
  return total > 0 ? Math.round((done / total) * 100) : 0;
}

function CurrentFrame({ frame }: { frame: Frame }) {
  const { t } = useTranslation();
  return (
    <div className="ms-auto flex min-w-0 shrink-0 items-center gap-3" data-testid="status-current">
      <span className="max-w-[220px] truncate font-mono text-ink" title={frame.name} dir="auto">{frame.name}</span>
      <StarButtons frame={frame} size={12} />
      <LabelButtons frame={frame} size={10} />
      {frame.notPhotograph && (
        <span
          className="inline-flex items-center gap-1 rounded-full border border-dim/60 px-2 text-[11px] text-ink"
          title={t("reasons.notPhoto.explain")}
        >
          <FileText size={11} aria-hidden />
          {t("reasons.notPhoto.label")}
        </span>
      )}
      <span className={`inline-flex items-center gap-1 font-semibold whitespace-nowrap ${verdictColors[frame.verdict]?.text}`} data-testid="status-verdict">
        <Flag size={12} aria-hidden />
        {t(`verdict.${frame.verdict}`)}
        {!frame.human && <span className="font-normal text-dim">{t("status.ai")}</span>}
      </span>
    </div>
  );
}

export function StatusBar() {
  const { t } = useTranslation();
  const root = shootStore((state) => state.root) ?? "";
  const total = shootStore((state) => state.frames.length);
  const filtered = shootStore((state) => state.filters.size > 0 || state.minStars > 0 || state.labels.size > 0);
  const videos = shootStore((state) => state.videos);
  const cursor = shootStore((state) => state.cursor);
  const visible = useVisibleFrames();
  const review = useReviewProgress();
  const selected = useSelectedVisible();
  const current = visible[cursor];
  const percent = percentDone(review.done, review.total);

  const groups: ReactNode[] = [
    <span key="root" className="max-w-[280px] truncate font-mono" title={root} dir="ltr" data-testid="status-root">{root}</span>,
    <span key="total" className="whitespace-nowrap" data-testid="status-total">
      {t("status.total")} <b className="text-ink tnum">{total}</b>
      {filtered && (
        <>
          {" · "}{t("status.underFilter")} <b className="text-ink tnum">{visible.length}</b>
        </>
      )}
    </span>,
    <span key="culled" className="inline-flex items-center gap-2 whitespace-nowrap" title={t("status.reviewedTitle")} data-testid="status-culled">
      {t("status.reviewed")}{" "}
      <b className="text-ink tnum" dir="ltr">{review.done}/{review.total}</b>
      <span className="h-1 w-24 overflow-hidden rounded-full bg-line">
        <span className="block h-full bg-accent" style={{ width: `${percent}%` }} />
      </span>
    </span>,
  ];
  if (selected > 0) {
    groups.push(
      <span key="sel" className="whitespace-nowrap text-accent" data-testid="status-selected">
        {t("status.selected")} <b className="tnum">{selected}</b>
      </span>,
    );
  }
  if (videos > 0) {
    groups.push(
      <span key="videos" data-testid="status-videos" className="inline-flex items-center gap-1 whitespace-nowrap" title={t("status.videosTitle")}>
        <Film size={12} aria-hidden />
        {t("status.videos", { count: videos })}
      </span>,
    );
  }

  return (
    <div data-testid="status-bar" className="flex h-7 shrink-0 items-center gap-2 border-t border-line bg-panel-2 px-3 text-[11px] text-muted">
      {groups.map((group, i) => (
        <Fragment key={i}>
          {i > 0 && <span className="text-line" aria-hidden>│</span>}
          {group}
        </Fragment>
      ))}
      {current && <CurrentFrame frame={current} />}
    </div>
  );
}
