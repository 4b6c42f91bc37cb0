// The words for the last group decision, as the selection bar reports it.
//
//   bulkMessage({ kind: "label", count: 3, label: 6 })   // "3 → label 6"
import i18next from "i18next";
import type { BulkWhat } from "../../store/types";

export function bulkMessage(what: BulkWhat): string {
  switch (what.kind) {
    case "verdict":
      return i18next.t("selection.bulk.verdict", { count: what.count, verdict: i18next.t(`verdict.${what.verdict}`) });
    case "stars":
      return i18next.t("selection.bulk.stars", { count: what.count, stars: what.stars });
    case "label":
      // The key digit as recorded (6 red … 9 blue), not the label number.
      return what.label === null
        ? i18next.t("selection.bulk.labelCleared", { count: what.count })
        : i18next.t("selection.bulk.label", { count: what.count, label: what.label });
  }
}
