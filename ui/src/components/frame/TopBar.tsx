// The top bar: the header (brand, Open folder and the view controls), the AI banner while the
// neural part is off, the cache banner once the scan could not write pictures into the cache
// folder, and the scan strip while a scan has not ended in "done".
import { FolderOpen, TriangleAlert, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Markup } from "../../i18n";
import { api, type AiStatus, type ScanProgress } from "../../lib/api";
import { openFolderDialog } from "../../lib/bridge";
import { logFailure } from "../../store/runtime";
import { shootStore } from "../../store/shootStore";
import { formatEta } from "./formatEta";
import { scanRunning } from "./scanPhase";
import { compactLabel, TopBarControls } from "./TopBarControls";
import { aiReasonText } from "./aiReason";

// The last component of a folder path; a path that ends in a separator names nothing.
export function folderName(root: string): string {
  return root.slice(Math.max(root.lastIndexOf("/"), root.lastIndexOf("\\")) + 1);
}

function Brand() {
  const { t } = useTranslation();
  const root = shootStore((state) => state.root);
  return (
    <div className="flex min-w-0 items-center gap-2" data-testid="brand">
      <span className="size-3 shrink-0 rounded-[3px] bg-accent" aria-hidden />
      <span className="shrink-0 font-semibold whitespace-nowrap text-ink">{t("app.name")}</span>
      {root !== null && (
        <span className="flex min-w-0 items-center gap-1 text-dim" data-testid="brand-folder" title={root}>
          <span className="shrink-0">·</span>
          <span className="max-w-[220px] min-w-0 truncate" dir="auto">
            {folderName(root)}
          </span>
        </span>
      )}
    </div>
  );
}

function OpenFolderButton() {
  const { t } = useTranslation();
  const choose = () => {
    openFolderDialog().then(
      (path) => {
        if (typeof path === "string")
          shootStore
            .getState()
            .open(path)
            .catch((error: unknown) => logFailure("open_folder", error));
      },
      (error: unknown) => logFailure("folder dialog", error),
    );
  };
  return (
    <button
      type="button"
      data-testid="open-folder"
      onClick={choose}
      title={t("topbar.openFolder")}
      className="inline-flex h-8 shrink-0 items-center gap-1.5 rounded-md border border-line bg-panel-2 px-2.5 text-xs font-medium whitespace-nowrap text-ink hover:border-dim"
    >
      <FolderOpen size={14} aria-hidden />
      <span className={compactLabel}>{t("topbar.openFolder")}</span>
    </button>
  );
}

// One line on a window 1,280 px wide and wider: a list of missing files is shortened to its first
// and a count, and what still does not fit ends in an ellipsis; the tooltip holds the whole text.
function AiBanner({ note }: { note: string | null }) {
  const { t } = useTranslation();
  const whole = `${t("topbar.ai.title")} ${t("topbar.ai.body", { note: aiReasonText(t, note) })}`;
  return (
    <div
      data-testid="ai-banner"
      title={whole}
      className="flex items-center gap-2 border-b border-maybe/25 bg-maybe/10 px-4 py-1.5 text-xs text-maybe"
    >
      <TriangleAlert size={14} className="shrink-0" aria-hidden />
      <p className="min-w-0 xl:truncate">
        <b className="font-semibold">{t("topbar.ai.title")}</b>{" "}
        {t("topbar.ai.body", { note: aiReasonText(t, note, true) })}
      </p>
    </div>
  );
}

// The frames still arrive without their pictures; the folder's path is the one the back end named.
function CacheBanner({ folder }: { folder: string }) {
  const { t } = useTranslation();
  return (
    <div
      data-testid="cache-banner"
      role="status"
      className="flex items-center gap-2 border-b border-maybe/25 bg-maybe/10 px-4 py-1.5 text-xs text-maybe"
    >
      <TriangleAlert size={14} className="shrink-0" aria-hidden />
      <p className="min-w-0 break-words">
        <b className="font-semibold">{t("topbar.cache.title")}</b>{" "}
        {/* The path reads left to right inside any sentence: its leading slash stays in front. */}
        <Markup i18nKey="topbar.cache.body" values={{ folder }} components={{ path: <bdi dir="ltr" /> }} />
      </p>
    </div>
  );
}

function ScanStrip({ progress }: { progress: ScanProgress }) {
  const { t } = useTranslation();
  const running = scanRunning(progress);
  const share = progress.total > 0 ? Math.min(1, progress.done / progress.total) : 0;
  return (
    <div
      data-testid="scan-strip"
      data-phase={progress.phase}
      className="flex h-8 items-center gap-3 border-b border-line bg-panel px-4 text-xs"
    >
      <span className="shrink-0 whitespace-nowrap text-muted">
        {progress.phase === "collecting" ? t("topbar.progress.collecting") : t("topbar.progress.analyzing")}
      </span>
      <div className="h-[3px] min-w-0 flex-1 overflow-hidden rounded-full bg-line">
        <div className="h-full bg-accent transition-[width]" style={{ width: `${share * 100}%` }} />
      </div>
      <span className="shrink-0 text-ink tnum" dir="ltr" data-testid="scan-count">
        {progress.done} / {progress.total}
      </span>
      {progress.etaMs !== null && progress.etaMs !== undefined && (
        <span className="shrink-0 whitespace-nowrap text-muted tnum">
          {t("topbar.progress.etaLeft", { v: formatEta(progress.etaMs) })}
        </span>
      )}
      {!progress.aiReady && (
        <span
          className="shrink-0 whitespace-nowrap text-maybe"
          title={progress.aiNote === null ? undefined : aiReasonText(t, progress.aiNote)}
        >
          {t("topbar.progress.facesOff")}
        </span>
      )}
      {running && (
        <button
          type="button"
          data-testid="scan-stop"
          onClick={() => shootStore.getState().cancel()}
          className="inline-flex h-6 shrink-0 items-center gap-1 rounded border border-line bg-panel-2 px-2 text-ink hover:border-reject hover:text-reject"
        >
          <X size={12} aria-hidden />
          {t("topbar.progress.stop")}
        </button>
      )}
    </div>
  );
}

export function TopBar() {
  const [ai, setAi] = useState<AiStatus | null>(null);
  const progress = shootStore((state) => state.progress);

  useEffect(() => {
    api.aiStatus().then(setAi, (error: unknown) => logFailure("ai_status", error));
  }, []);

  return (
    <div className="shrink-0">
      <header
        data-testid="topbar"
        data-ai={ai === null ? "checking" : ai.ready ? "ready" : "off"}
        className="flex min-h-12 flex-wrap items-center gap-x-2 gap-y-1.5 border-b border-line bg-panel px-3 py-2"
      >
        <Brand />
        <OpenFolderButton />
        <TopBarControls />
      </header>
      {ai !== null && !ai.ready && <AiBanner note={ai.note} />}
      {progress?.cacheNote && <CacheBanner folder={progress.cacheNote} />}
      {progress !== null && progress.phase !== "done" && <ScanStrip progress={progress} />}
    </div>
  );
}
