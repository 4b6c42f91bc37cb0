// The frame menu: opened at the pointer by a secondary click on a tile. It offers the frame's
// actions, for the whole selection when the frame is one of several selected frames ("group
// mode", each item then says how many). It keeps 8 px from the window's edges, takes the keyboard
// focus (Up and Down move through its items and wrap), and closes on any press outside it, a
// scroll, a resize or the window losing the focus. Escape and the key hints belong to the key map.
import { Check, Clipboard, Columns2, FolderOpen, Maximize2, Minus, X } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { logIfRejected, swallowRejection } from "../../actions/failures";
import { keyHint, letterHint, runAction } from "../../actions/registry";
import { revealItemInDir } from "../../lib/bridge";
import type { Frame, Verdict } from "../../lib/api";
import { logFailure, surveyMax } from "../../store/runtime";
import { useVisibleFrames } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import type { MenuAnchor } from "../../store/types";
import { verdictColors } from "../colors";
import { KeyCap } from "./BarButton";
import { copyText, pathSeparator } from "./clipboard";

const edge = 8;
const copiedCloseMs = 700;

// Where the menu goes: at the pointer, moved inside so that it keeps `edge` pixels from every edge.
export function placeMenu(
  x: number,
  y: number,
  width: number,
  height: number,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number } {
  return {
    left: Math.max(edge, Math.min(x, windowWidth - width - edge)),
    top: Math.max(edge, Math.min(y, windowHeight - height - edge)),
  };
}

// Each opening of the menu is a new anchor object; its number keys the panel, so that every opening
// starts with nothing marked, no copy state and a fresh measurement.
const openings = new WeakMap<MenuAnchor, number>();
let nextOpening = 1;
function openingOf(anchor: MenuAnchor): number {
  let number = openings.get(anchor);
  if (number === undefined) {
    number = nextOpening++;
    openings.set(anchor, number);
  }
  return number;
}

export function ContextMenu() {
  const menu = shootStore((state) => state.menu);
  const frame = shootStore((state) => {
    if (state.menu === null) return undefined;
    const at = state.byId.get(state.menu.id);
    return at === undefined ? undefined : state.frames[at];
  });
  const gone = menu !== null && frame === undefined;

  useEffect(() => {
    if (gone) shootStore.getState().closeMenu();
  }, [gone]);

  if (menu === null || frame === undefined) return null;
  return <MenuPanel key={openingOf(menu)} anchor={menu} frame={frame} />;
}

interface Item {
  id: string;
  label: string;
  icon?: ReactNode;
  hint?: string;
  tone?: string;
  run: () => void;
}

const verdictItems: { verdict: Verdict; icon: ReactNode; tone: string }[] = [
  { verdict: "keep", icon: <Check size={14} />, tone: verdictColors.keep.text },
  { verdict: "maybe", icon: <Minus size={14} />, tone: verdictColors.maybe.text },
  { verdict: "reject", icon: <X size={14} />, tone: verdictColors.reject.text },
];

function MenuPanel(props: { anchor: MenuAnchor; frame: Frame }) {
  const { t } = useTranslation();
  const { anchor, frame } = props;
  const visible = useVisibleFrames();
  const sel = shootStore((state) => state.sel);
  const panel = useRef<HTMLDivElement>(null);
  const itemRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const [marked, setMarked] = useState<number | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const [copy, setCopy] = useState<"ok" | "fail" | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const group = useMemo(() => visible.filter((other) => sel.has(other.id)), [visible, sel]);
  const groupMode = group.length > 1 && sel.has(frame.id);
  const suffix = groupMode ? ` (${group.length})` : "";
  const size = groupMode ? group.length : 1;

  const close = () => shootStore.getState().closeMenu();

  useLayoutEffect(() => {
    const box = panel.current;
    if (!box) return;
    const rect = box.getBoundingClientRect();
    setPlace(placeMenu(anchor.x, anchor.y, rect.width, rect.height, window.innerWidth, window.innerHeight));
  }, [anchor]);

  // The focus goes to the menu once it is placed and visible (a hidden element takes no focus).
  const placed = place !== null;
  useEffect(() => {
    if (placed) panel.current?.focus({ preventScroll: true });
  }, [placed]);

  useEffect(() => {
    const inside = (target: EventTarget | null) => target instanceof Node && panel.current?.contains(target) === true;
    const onPress = (event: Event) => {
      if (!inside(event.target)) close();
    };
    const onScroll = (event: Event) => {
      if (!inside(event.target)) close();
    };
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("scroll", onScroll, true);
    window.addEventListener("wheel", onScroll, { capture: true, passive: true });
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("wheel", onScroll, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
      if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    };
  }, []);

  const store = shootStore.getState;
  const act = (run: () => void) => () => {
    run();
    close();
  };

  const head: Item[][] = [
    [
      {
        id: "loupe",
        label: t("menu.loupe"),
        icon: <Maximize2 size={14} />,
        hint: letterHint("loupe"),
        run: act(() => {
          const index = visible.findIndex((other) => other.id === frame.id);
          if (index >= 0) store().setCursor(index);
          store().setView("loupe");
        }),
      },
    ],
    verdictItems.map(({ verdict, icon, tone }) => ({
      id: verdict,
      label: t(`verdict.${verdict}`) + suffix,
      icon,
      hint: letterHint(verdict),
      tone,
      run: act(() => {
        if (groupMode) logIfRejected("set_verdicts", store().decideMany(verdict));
        else swallowRejection(store().decide(verdict));
      }),
    })),
  ];
  const stars: Item[] = ([1, 2, 3, 4, 5] as const).map((n) => ({
    id: `stars-${n}`,
    label: groupMode
      ? t("rating.starMany", { stars: n, selected: size, key: keyHint(`stars${n}`) })
      : t("rating.star", { stars: n, key: keyHint(`stars${n}`) }),
    run: act(() => {
      if (groupMode) logIfRejected("set_ratings", store().rateMany(n));
      else swallowRejection(store().rate(n));
    }),
  }));
  const survey: Item[] =
    group.length >= 2
      ? [
          {
            id: "survey",
            label: t("survey.enter", { count: Math.min(group.length, surveyMax) }),
            icon: <Columns2 size={14} />,
            hint: letterHint("survey"),
            run: act(() => runAction("survey")),
          },
        ]
      : [];
  const copyLabel =
    copy === "ok" ? t("menu.copied") : copy === "fail" ? t("menu.copyFailed") : t("menu.copyPath") + suffix;
  const tail: Item[] = [
    {
      id: "copy",
      label: copyLabel,
      icon: <Clipboard size={14} />,
      tone: copy === "ok" ? verdictColors.keep.text : copy === "fail" ? verdictColors.reject.text : undefined,
      run: () => {
        const text = groupMode ? group.map((other) => other.path).join(pathSeparator) : frame.path;
        copyText(text).then(
          () => {
            setCopy("ok");
            if (closeTimer.current !== null) clearTimeout(closeTimer.current);
            closeTimer.current = setTimeout(close, copiedCloseMs);
          },
          (error: unknown) => {
            logFailure("clipboard", error);
            setCopy("fail");
          },
        );
      },
    },
    {
      id: "reveal",
      label: t("menu.reveal"),
      icon: <FolderOpen size={14} />,
      run: act(() => {
        swallowRejection(revealItemInDir(frame.path));
      }),
    },
  ];

  // The order of the arrow keys is the order shown, the five star items included.
  const order: Item[] = [...head.flat(), ...stars, ...survey, ...tail];
  const indexOf = (item: Item) => order.indexOf(item);

  const mark = (index: number) => {
    setMarked(index);
    itemRefs.current[index]?.focus({ preventScroll: true });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const count = order.length;
    if (event.key === "ArrowDown") mark(marked === null ? 0 : (marked + 1) % count);
    else mark(marked === null ? count - 1 : (marked - 1 + count) % count);
  };

  // What every item button has, the star items included: its place in the arrow-key order.
  const itemProps = (item: Item) => {
    const index = indexOf(item);
    return {
      ref: (node: HTMLButtonElement | null) => {
        itemRefs.current[index] = node;
      },
      type: "button" as const,
      role: "menuitem",
      title: item.label,
      "data-testid": `menu-${item.id}`,
      "data-marked": marked === index || undefined,
      tabIndex: -1,
      onMouseEnter: () => setMarked(index),
      onClick: item.run,
    };
  };
  const markedClass = (item: Item) => (marked === indexOf(item) ? "bg-panel-2" : "");

  const row = (item: Item) => (
    <button
      key={item.id}
      {...itemProps(item)}
      className={`flex w-full items-center gap-2.5 rounded-md px-2.5 py-1.5 text-start outline-none ${markedClass(item)} ${
        item.tone ?? "text-ink"
      }`}
    >
      <span className="flex w-4 shrink-0 justify-center">{item.icon}</span>
      <span className="min-w-0 flex-1 truncate">{item.label}</span>
      {item.hint !== undefined && <KeyCap>{item.hint}</KeyCap>}
    </button>
  );

  const separator = (key: string) => <div key={key} role="separator" className="my-1 h-px bg-line" />;

  return (
    <div
      ref={panel}
      role="menu"
      aria-label={t("menu.title")}
      data-testid="frame-menu"
      data-group={groupMode || undefined}
      tabIndex={-1}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
      style={{
        left: place?.left ?? anchor.x,
        top: place?.top ?? anchor.y,
        visibility: place === null ? "hidden" : "visible",
        maxHeight: "calc(100vh - 16px)",
      }}
      className="fixed z-50 min-w-[220px] overflow-y-auto rounded-lg border border-line bg-panel p-1 text-[13px] shadow-2xl outline-none"
    >
      {row(head[0][0])}
      {separator("s1")}
      {head[1].map(row)}
      {separator("s2")}
      <div className="flex gap-0.5 px-1">
        {stars.map((item, i) => (
          <button
            key={item.id}
            {...itemProps(item)}
            aria-label={item.label}
            className={`flex-1 rounded-md px-1 py-1.5 font-mono text-[11px] tracking-tighter whitespace-nowrap text-maybe outline-none ${markedClass(item)}`}
          >
            {"★".repeat(i + 1)}
          </button>
        ))}
      </div>
      {survey.length > 0 && separator("s3")}
      {survey.map(row)}
      {separator("s4")}
      {tail.map(row)}
    </div>
  );
}
