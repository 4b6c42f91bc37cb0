// Four colour-label swatches. A press toggles: the frame's label (or, with a selection, the label
// that every selected visible frame already has) is cleared; otherwise it is set.
import { useTranslation } from "react-i18next";
import { keyHint } from "../../actions/registry";
import type { Frame } from "../../lib/api";
import { labelColors } from "../../lib/labels";
import { shootStore } from "../../store/shootStore";
import { useBatchMode } from "./useBatchMode";

export function LabelButtons({ frame, size = 13 }: { frame: Frame; size?: number }) {
  const { t } = useTranslation();
  const { many, count, locked } = useBatchMode();

  const press = (label: number) => {
    const store = shootStore.getState();
    void (many ? store.labelMany(label) : store.label(label));
  };

  return (
    <div className="flex items-center gap-1.5" data-testid="label-buttons">
      {labelColors.map(({ label, name, swatch }) => {
        const on = frame.label === label;
        const color = t(`colors.${name}`);
        const key = keyHint(`label${label}`);
        const title = locked
          ? t("rating.locked")
          : many
            ? t("rating.labelMany", { color, selected: count, key })
            : t("rating.label", { color, key });
        return (
          <button
            key={label}
            type="button"
            data-testid={`label-${label}`}
            aria-pressed={on}
            aria-label={color}
            title={title}
            disabled={locked}
            onClick={() => press(label)}
            style={{ width: size, height: size, backgroundColor: swatch }}
            className={`shrink-0 rounded-[3px] transition-opacity disabled:opacity-40 ${on ? "ring-2 ring-ink ring-offset-1 ring-offset-panel" : "opacity-45 enabled:hover:opacity-100"}`}
          />
        );
      })}
    </div>
  );
}
