// Five star buttons. With nothing selected, a press on the frame's own number of stars clears them;
// with a selection, a press always sets that number on every selected visible frame.
import { Star } from "lucide-react";
import { useTranslation } from "react-i18next";
import { keyHint } from "../../actions/registry";
import type { Frame } from "../../lib/api";
import { shootStore } from "../../store/shootStore";
import { useBatchMode } from "./useBatchMode";

const STARS = [1, 2, 3, 4, 5] as const;

export function StarButtons({ frame, size = 14 }: { frame: Frame; size?: number }) {
  const { t } = useTranslation();
  const { many, count, locked } = useBatchMode();

  const press = (n: number) => {
    const store = shootStore.getState();
    if (many) void store.rateMany(n);
    else void store.rate(frame.stars === n ? 0 : n);
  };

  return (
    <div className="flex items-center" title={t("rating.starsTitle")} data-testid="star-buttons">
      {STARS.map((n) => {
        const key = keyHint(`stars${n}`);
        const filled = n <= frame.stars;
        const name = t("rating.star", { stars: n, key });
        const title = locked ? t("rating.locked") : many ? t("rating.starMany", { stars: n, selected: count, key }) : name;
        return (
          <button
            key={n}
            type="button"
            data-testid={`star-${n}`}
            aria-label={name}
            title={title}
            disabled={locked}
            onClick={() => press(n)}
            className={`p-0.5 transition-colors disabled:opacity-40 ${filled ? "text-maybe" : "text-dim/70 enabled:hover:text-maybe"}`}
          >
            <Star size={size} fill={filled ? "currentColor" : "none"} aria-hidden />
          </button>
        );
      })}
    </div>
  );
}
