// The frame both finishing dialogs share: a panel centred over a dark backdrop, with a header
// (icon, title, close cross) and the dialog's own body. A click on the backdrop closes it, one
// inside the panel does not; while `busy`, neither the backdrop nor the cross closes it.
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

export function Modal(props: {
  testId: string;
  width: number;
  title: ReactNode;
  icon?: ReactNode;
  busy: boolean;
  onClose: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  const close = () => {
    if (!props.busy) props.onClose();
  };
  return (
    <div
      data-testid={`${props.testId}-backdrop`}
      className="fixed inset-0 z-40 flex items-center justify-center bg-black/60 p-4"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        data-testid={props.testId}
        role="dialog"
        aria-modal="true"
        style={{ width: props.width }}
        className="flex max-h-[calc(100vh-32px)] max-w-full flex-col overflow-hidden rounded-xl border border-line bg-panel text-ink shadow-2xl"
      >
        <header className="flex shrink-0 items-center gap-2 border-b border-line px-5 py-3">
          {props.icon}
          <h2 className="min-w-0 flex-1 truncate text-[15px] font-semibold">{props.title}</h2>
          <button
            type="button"
            data-testid={`${props.testId}-close`}
            aria-label={t("recycle.close")}
            disabled={props.busy}
            onClick={close}
            className="rounded p-1 text-muted hover:bg-panel-2 hover:text-ink disabled:opacity-40"
          >
            <X size={16} />
          </button>
        </header>
        {props.children}
      </div>
    </div>
  );
}
