import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import type { Stack } from "../../lib/series";
import { useCurrentStack, useStacks } from "../../store/selectors";
import { Thumbnail } from "../tile";
import { useVisibleIndex, useWheelWalk } from "./strips";

export const filmPitch = 104;
export const filmOverscan = 8;

// Every stack as one cover in a horizontal row; only the covers in view (and a few beside) exist.
export const StackFilmstrip = memo(function StackFilmstrip(props: { onPick: (index: number) => void }) {
  const stacks = useStacks();
  const { stack: currentStack } = useCurrentStack();
  const visibleIndex = useVisibleIndex();
  const scroller = useRef<HTMLDivElement>(null);
  useWheelWalk(scroller);

  const virtualizer = useVirtualizer({
    horizontal: true,
    count: stacks.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => filmPitch,
    overscan: filmOverscan,
  });

  const currentIndex = currentStack ? stacks.findIndex((stack) => stack.key === currentStack.key) : -1;
  useEffect(() => {
    if (currentIndex >= 0) virtualizer.scrollToIndex(currentIndex, { align: "center" });
  }, [currentIndex, stacks.length, virtualizer]);

  const { onPick } = props;
  return (
    <div
      ref={scroller}
      dir="ltr"
      data-testid="stack-filmstrip"
      className="relative h-[76px] shrink-0 overflow-x-auto overflow-y-hidden border-t border-line bg-panel [scrollbar-width:thin]"
    >
      <div className="relative h-16" style={{ width: virtualizer.getTotalSize() + 16 }}>
        {virtualizer.getVirtualItems().map((item) => {
          const stack = stacks[item.index];
          return (
            <div key={stack.key} className="absolute top-0" style={{ left: item.start + 8 }}>
              <StackCover
                stack={stack}
                current={item.index === currentIndex}
                coverIndex={visibleIndex.get(stack.cover.id)}
                onPick={onPick}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
});

const StackCover = memo(function StackCover(props: {
  stack: Stack;
  current: boolean;
  coverIndex: number | undefined;
  onPick: (index: number) => void;
}) {
  const { t } = useTranslation();
  const { stack } = props;
  const many = stack.frames.length > 1;
  const title = many
    ? t("loupe.stackTitle", { count: stack.frames.length, hdr: stack.protectedBracket ? t("loupe.stackHdr") : "" })
    : stack.cover.name;
  return (
    <button
      type="button"
      title={title}
      data-testid="film-cover"
      data-cur={props.current ? "1" : "0"}
      onClick={() => props.coverIndex !== undefined && props.onPick(props.coverIndex)}
      className={`relative h-16 w-24 overflow-hidden rounded-md border-2 bg-panel-2 ${props.current ? "border-accent" : "border-transparent hover:border-line"}`}
    >
      {/* 96 × 64 with marks in both top corners: no room for "no preview". */}
      <Thumbnail src={stack.cover.thumb} verdict={stack.cover.verdict} pending={stack.cover.analyzing} label={false} />
      {many && (
        <span className="tnum absolute top-0.5 right-0.5 rounded bg-black/70 px-1 text-[10px] leading-4 text-white">
          ×{stack.frames.length}
        </span>
      )}
      {stack.protectedBracket && (
        <span className="absolute top-0.5 left-0.5 rounded bg-maybe px-1 text-[9px] leading-4 font-semibold text-black">
          HDR
        </span>
      )}
    </button>
  );
});
