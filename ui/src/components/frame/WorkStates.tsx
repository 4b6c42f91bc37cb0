// The screens that stand in the work area while there are no frames to show.
import { FolderOpen, TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { ScanSkipped } from "../../lib/api";

export function EmptyState() {
  const { t } = useTranslation();
  return (
    <div
      data-testid="empty-state"
      className="flex h-full flex-col items-center justify-center gap-3 bg-canvas px-8 text-center"
    >
      <FolderOpen size={40} strokeWidth={1.5} className="text-dim" aria-hidden />
      <h1 className="text-lg font-semibold text-ink">{t("empty.title")}</h1>
      <p className="max-w-md text-xs text-muted">{t("empty.hint")}</p>
    </div>
  );
}

export function FailedState({ error }: { error: string }) {
  const { t } = useTranslation();
  return (
    <div
      data-testid="failed-state"
      className="flex h-full flex-col items-center justify-center gap-3 bg-canvas px-8 text-center"
    >
      <TriangleAlert size={36} strokeWidth={1.5} className="text-reject" aria-hidden />
      <h1 className="text-lg font-semibold text-reject">{t("failed.title")}</h1>
      <p data-testid="failed-error" className="max-w-xl text-sm break-words text-muted">
        {error}
      </p>
      <p className="max-w-lg text-[11px] text-dim">{t("failed.hint")}</p>
    </div>
  );
}

export function LoadingLine() {
  const { t } = useTranslation();
  return (
    <div
      data-testid="loading"
      className="flex h-full items-center justify-center bg-canvas px-8 text-center text-xs text-muted"
    >
      {t("loading")}
    </div>
  );
}

export function NoPhotos({ skipped }: { skipped: readonly ScanSkipped[] }) {
  const { t } = useTranslation();
  return (
    <div
      data-testid="no-photos"
      className="flex h-full flex-col items-center justify-center gap-3 bg-canvas px-8 text-center"
    >
      <h1 className="text-lg font-semibold text-ink">{t("noPhotos.title")}</h1>
      <p className="max-w-xl text-xs break-words text-muted">
        {skipped.length > 0
          ? t("noPhotos.skipped", { count: skipped.length, error: skipped[0].error })
          : t("noPhotos.none")}
      </p>
    </div>
  );
}
