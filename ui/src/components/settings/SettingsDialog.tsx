// The settings: theme and language, and the session's figures at a glance.
import { Languages, Moon, Sun, X, type LucideIcon } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { languageList, setLanguage } from "../../i18n";
import { themeStore, type Theme } from "../../lib/theme";
import { useReviewProgress, useVerdictCounts } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import { verdictColors, verdictOrder } from "../colors";
import { percentDone } from "../frame/StatusBar";
import { useSelectedVisible } from "../frame/useSelectedVisible";

export function SegmentButton(props: { pressed: boolean; icon: LucideIcon; label: string; onClick: () => void; testId?: string }) {
  const { pressed, icon: Icon, label, onClick, testId } = props;
  return (
    <button
      type="button"
      aria-pressed={pressed}
      data-testid={testId}
      onClick={onClick}
      className={`inline-flex h-7 items-center gap-1.5 px-3 text-xs font-medium ${pressed ? "bg-accent text-white" : "text-muted hover:text-ink"}`}
    >
      <Icon size={13} aria-hidden />
      {label}
    </button>
  );
}

function StatLine({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 text-xs">
      <span className="text-muted">{label}</span>
      <span className="tnum">{children}</span>
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <h3 className="text-[11px] font-semibold tracking-wider text-dim uppercase">{title}</h3>
      {children}
    </section>
  );
}

function SessionFigures() {
  const { t } = useTranslation();
  const frames = shootStore((state) => state.frames.length);
  const videos = shootStore((state) => state.videos);
  const counts = useVerdictCounts();
  const { done, total } = useReviewProgress();
  const selected = useSelectedVisible();
  const percent = percentDone(done, total);
  return (
    <div className="flex flex-col gap-2.5" data-testid="session-figures">
      <p className="flex flex-wrap items-baseline gap-x-2 text-xs tnum" data-testid="session-counts">
        <b className="text-ink">{frames}</b>
        <span className="text-dim">→</span>
        {verdictOrder.map((verdict) => (
          <span key={verdict} className={verdictColors[verdict].text}><b>{counts[verdict]}</b> {t(`verdict.${verdict}`)}</span>
        ))}
      </p>
      <div className="flex flex-col gap-1.5">
        <StatLine label={t("settings.reviewed")}>
          <span data-testid="session-reviewed" dir="ltr">{done}/{total} · {percent}%</span>
        </StatLine>
        <div className="h-1.5 overflow-hidden rounded-full bg-line">
          <div className="h-full bg-accent" style={{ width: `${percent}%` }} />
        </div>
      </div>
      <StatLine label={t("settings.remaining")}>
        <span data-testid="session-remaining">{Math.max(0, total - done)}</span>
      </StatLine>
      {selected > 0 && (
        <StatLine label={t("settings.selected")}>
          <span className="text-accent" data-testid="session-selected">{selected}</span>
        </StatLine>
      )}
      {videos > 0 && (
        <StatLine label={t("settings.videos")}>
          <span className="text-dim" data-testid="session-videos">{videos}</span>
        </StatLine>
      )}
    </div>
  );
}

export function SettingsDialog() {
  const { t, i18n } = useTranslation();
  const theme = themeStore((state) => state.theme);
  const open = shootStore((state) => state.root !== null);
  const close = () => shootStore.getState().setSettings(false);
  // The dialog takes the focus once when it opens, so the keyboard starts inside it.
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => dialog.current?.focus(), []);
  const themes: [Theme, LucideIcon, string][] = [
    ["dark", Moon, t("settings.themeDark")],
    ["light", Sun, t("settings.themeLight")],
  ];

  return (
    <div
      data-testid="settings-layer"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-6"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={t("settings.title")}
        data-testid="settings-dialog"
        tabIndex={-1}
        ref={dialog}
        className="flex max-h-full w-[440px] max-w-full flex-col overflow-y-auto rounded-xl border border-line bg-panel shadow-2xl outline-none"
      >
        <header className="flex items-center justify-between border-b border-line px-5 py-3">
          <h2 className="text-base font-semibold text-ink">{t("settings.title")}</h2>
          <button
            type="button"
            aria-label={t("settings.close")}
            data-testid="settings-close"
            onClick={close}
            className="inline-flex size-7 items-center justify-center rounded-md text-muted hover:bg-panel-2 hover:text-ink"
          >
            <X size={16} aria-hidden />
          </button>
        </header>
        <div className="flex flex-col gap-6 px-5 py-4">
          <Section title={t("settings.appearance")}>
            <div className="flex items-center justify-between gap-4 text-xs">
              <span className="text-ink">{t("settings.theme")}</span>
              <div className="flex overflow-hidden rounded-md border border-line bg-panel-2">
                {themes.map(([value, icon, label]) => (
                  <SegmentButton
                    key={value}
                    testId={`theme-${value}`}
                    pressed={theme === value}
                    icon={icon}
                    label={label}
                    onClick={() => themeStore.getState().setTheme(value)}
                  />
                ))}
              </div>
            </div>
            <div className="flex items-center justify-between gap-4 text-xs">
              <span className="inline-flex items-center gap-1.5 text-ink">
                <Languages size={14} aria-hidden />
                {t("settings.language")}
              </span>
              <select
                data-testid="language-select"
                aria-label={t("common.language")}
                value={i18n.language}
                onChange={(event) => void setLanguage(event.target.value)}
                className="h-8 rounded-md border border-line bg-panel-2 px-2 text-xs text-ink"
              >
                {languageList.map((entry) => (
                  <option key={entry.code} value={entry.code}>{entry.nativeName}</option>
                ))}
              </select>
            </div>
          </Section>
          <Section title={t("settings.session")}>
            {open ? <SessionFigures /> : <p className="text-xs text-muted">{t("settings.noSession")}</p>}
          </Section>
        </div>
      </div>
    </div>
  );
}
