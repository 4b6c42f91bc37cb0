import type { ReactNode } from "react";

// One block of the drawer: a small, spaced, upper-case title and its content, a soft line below.
export function DrawerSection(props: { title: string; children: ReactNode; testId?: string }) {
  return (
    <section data-testid={props.testId} className="border-b border-line-soft px-3 py-3">
      <h2 className="mb-2 text-[11px] font-semibold uppercase tracking-[0.08em] text-dim">{props.title}</h2>
      {props.children}
    </section>
  );
}
