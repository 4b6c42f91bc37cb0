// The side drawer: the filters with the number of frames each would match, stars and labels, and
// the current frame's histogram, faces and shooting data. Reads the shoot store; no props.
import { Star, UserX, Users } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Frame } from "../../lib/api";
import type { BadgeKey } from "../../lib/badges";
import { findingsOrder, type FilterKey } from "../../lib/filters";
import { labelColors } from "../../lib/labels";
import { shootStore } from "../../store/shootStore";
import { useDupIds, useVisibleFrames } from "../../store/selectors";
import { verdictColors, verdictOrder } from "../colors";
import { BadgeGlyph } from "../tile";
import { useDrawerCounts, type DrawerCounts } from "./counts";
import { DrawerSection } from "./DrawerSection";
import { FaceCard } from "./FaceCard";
import { FilterActions } from "./FilterActions";
import { FilterRow } from "./FilterRow";
import { HistogramPanel } from "./HistogramPanel";
import { RestoreRejected } from "./RestoreRejected";

function IconLabel({ icon, text }: { icon: ReactNode; text: string }) {
  return (
    <>
      {icon}
      <span className="truncate">{text}</span>
    </>
  );
}

function BadgeLabel({ badge, text }: { badge: BadgeKey; text: string }) {
  return (
    <IconLabel
      icon={
        <span className="flex shrink-0">
          <BadgeGlyph badge={badge} size={14} />
        </span>
      }
      text={text}
    />
  );
}

function useFilterRow() {
  const filters = shootStore((state) => state.filters);
  const toggleFilter = shootStore((state) => state.toggleFilter);
  return (key: FilterKey) => ({ pressed: filters.has(key), onClick: () => toggleFilter(key), testId: `filter-${key}` });
}

function Bins({ counts }: { counts: DrawerCounts }) {
  const { t } = useTranslation();
  const row = useFilterRow();
  return (
    <DrawerSection title={t("drawer.bins")} testId="drawer-bins">
      {verdictOrder.map((verdict) => (
        <FilterRow
          key={verdict}
          {...row(verdict)}
          count={counts.verdict[verdict]}
          label={<span className="truncate">{t(`verdict.${verdict}`)}</span>}
          labelClass={verdictColors[verdict].text}
        />
      ))}
      <FilterRow
        {...row("notPhoto")}
        count={counts.notPhoto}
        label={<BadgeLabel badge="notPhoto" text={t("reasons.notPhoto.label")} />}
        tooltip={t("reasons.notPhoto.explain")}
      />
      {counts.notPhoto > 0 && <p className="mt-2 text-[11px] text-dim">{t("drawer.notPhotoHint")}</p>}
      <RestoreRejected />
    </DrawerSection>
  );
}

function StarsAndLabels({ counts }: { counts: DrawerCounts }) {
  const { t } = useTranslation();
  const minStars = shootStore((state) => state.minStars);
  const labels = shootStore((state) => state.labels);
  const setMinStars = shootStore((state) => state.setMinStars);
  const toggleLabel = shootStore((state) => state.toggleLabel);
  return (
    <DrawerSection title={t("drawer.rating")} testId="drawer-rating">
      <div className="flex items-center gap-1 text-[12px] text-muted">
        <span className="me-1">{t("drawer.minStars")}</span>
        {[1, 2, 3, 4, 5].map((n) => (
          <button
            key={n}
            type="button"
            data-testid={`min-stars-${n}`}
            aria-pressed={minStars >= n}
            aria-label={t("drawer.minStarsTitle", { stars: n })}
            title={t("drawer.minStarsTitle", { stars: n })}
            onClick={() => setMinStars(minStars === n ? 0 : n)}
            className={`rounded p-0.5 hover:bg-panel-2 ${minStars >= n ? "text-maybe" : "text-dim"}`}
          >
            <Star size={16} fill={minStars >= n ? "currentColor" : "none"} aria-hidden />
          </button>
        ))}
        <button
          type="button"
          data-testid="min-stars-any"
          disabled={minStars === 0}
          onClick={() => setMinStars(0)}
          className="ms-auto rounded px-2 py-0.5 text-muted hover:bg-panel-2 hover:text-ink disabled:opacity-40 disabled:hover:bg-transparent"
        >
          {t("drawer.minStarsAny")}
        </button>
      </div>
      <div className="mt-2 flex items-center gap-2 text-[12px] text-muted">
        <span className="me-1">{t("drawer.labelFilter")}</span>
        {labelColors.map(({ label: n, name, swatch }) => {
          const pressed = labels.has(n);
          const colourName = t(`colors.${name}`);
          return (
            <button
              key={n}
              type="button"
              data-testid={`label-filter-${n}`}
              aria-pressed={pressed}
              aria-label={colourName}
              title={t("drawer.labelFilterTitle", { color: colourName, frames: counts.labels[n] })}
              onClick={() => toggleLabel(n)}
              style={{ backgroundColor: swatch }}
              className={`h-4 w-4 rounded-sm ${
                pressed ? "ring-2 ring-ink ring-offset-2 ring-offset-panel" : "opacity-45 hover:opacity-100"
              }`}
            />
          );
        })}
      </div>
      <p className="mt-2 text-[11px] text-dim">{t("drawer.ratingHint")}</p>
    </DrawerSection>
  );
}

function Faces({ frame }: { frame: Frame }) {
  const { t } = useTranslation();
  const jumpToFace = shootStore((state) => state.jumpToFace);
  const [columns, setColumns] = useState(3);
  return (
    <DrawerSection title={t("drawer.faces", { count: frame.faces.length })} testId="drawer-faces">
      <label className="mb-2 flex items-center gap-2 text-[12px] text-muted">
        <span>{t("drawer.faceSize")}</span>
        <input
          type="range"
          data-testid="face-size"
          min={1}
          max={3}
          step={1}
          value={4 - columns}
          onChange={(event) => setColumns(4 - Number(event.target.value))}
          className="min-w-0 flex-1"
        />
      </label>
      <div className="grid gap-1.5" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {frame.faces.map((face, i) => (
          <FaceCard key={i} face={face} onZoom={() => jumpToFace(i)} />
        ))}
      </div>
      <p className="mt-2 text-[11px] text-dim">{t("drawer.facesHint")}</p>
    </DrawerSection>
  );
}

function Found({ counts }: { counts: DrawerCounts }) {
  const { t } = useTranslation();
  const row = useFilterRow();
  const dupIds = useDupIds();
  return (
    <DrawerSection title={t("drawer.found")} testId="drawer-found">
      <FilterRow
        {...row("dup")}
        count={dupIds.size}
        label={<BadgeLabel badge="duplicate" text={t("drawer.duplicates")} />}
        tooltip={t("reasons.duplicate.explain")}
      />
      {findingsOrder.map((reason) => (
        <FilterRow
          key={reason}
          {...row(reason)}
          count={counts.reasons.get(reason) ?? 0}
          label={<BadgeLabel badge={reason} text={t(`reasons.${reason}.label`)} />}
          tooltip={t(`reasons.${reason}.explain`)}
        />
      ))}
      <FilterRow
        {...row("people")}
        count={counts.people}
        label={<IconLabel icon={<Users size={14} className="shrink-0" aria-hidden />} text={t("drawer.people")} />}
      />
      <FilterRow
        {...row("noPeople")}
        count={counts.noPeople}
        label={<IconLabel icon={<UserX size={14} className="shrink-0" aria-hidden />} text={t("drawer.noPeople")} />}
      />
      <p className="mt-2 text-[11px] text-dim">{t("drawer.badgeHint")}</p>
      <FilterActions />
    </DrawerSection>
  );
}

// The exposure as the shot lists it: time, aperture, ISO.
function exposureParts(frame: Frame): string {
  const exif = frame.exif;
  if (!exif) return "";
  const parts: string[] = [];
  if (exif.exposureTime !== null) parts.push(exif.exposureTime);
  if (exif.fNumber !== null) parts.push(`f/${exif.fNumber}`);
  if (exif.iso !== null) parts.push(`ISO ${exif.iso}`);
  return parts.join(" · ");
}

// One line of shooting data: it keeps its own left-to-right order (figures, dates, file names) and
// stands at the start of the line in either writing direction.
function Line({ children, className }: { children: string; className?: string }) {
  return (
    <div className={className}>
      <bdi dir="ltr">{children}</bdi>
    </div>
  );
}

function Shot({ frame }: { frame: Frame }) {
  const { t } = useTranslation();
  const exif = frame.exif!;
  const exposure = exposureParts(frame);
  return (
    <DrawerSection title={t("drawer.shot")} testId="drawer-shot">
      <div className="space-y-0.5 break-all font-mono text-[11px] text-muted tnum">
        <Line className="text-ink">{frame.name}</Line>
        {exif.camera && <Line>{exif.camera}</Line>}
        {exposure && <Line>{exposure}</Line>}
        {exif.dateTaken && <Line>{exif.dateTaken.replace("T", " ")}</Line>}
        <Line className="text-dim">{`${frame.width} × ${frame.height}`}</Line>
      </div>
    </DrawerSection>
  );
}

export function Drawer() {
  const { t } = useTranslation();
  const counts = useDrawerCounts();
  const visible = useVisibleFrames();
  const cursor = shootStore((state) => state.cursor);
  const current: Frame | undefined = visible[cursor];

  return (
    <aside data-testid="drawer" className="h-full w-[280px] shrink-0 overflow-y-auto border-s border-line bg-panel">
      <Bins counts={counts} />
      <StarsAndLabels counts={counts} />
      {current && (
        <DrawerSection title={t("drawer.histogram")} testId="drawer-histogram">
          <HistogramPanel frame={current} />
        </DrawerSection>
      )}
      {current && current.faces.length > 0 && <Faces frame={current} />}
      <Found counts={counts} />
      {current?.exif && <Shot frame={current} />}
    </aside>
  );
}
