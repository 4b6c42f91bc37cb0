import { nimaFill } from "./view";

// A small gauge of the composition score: empty at 3.5, full at 5.1.
export function NimaBar(props: { value: number }) {
  return (
    <span aria-hidden="true" className="relative inline-block h-1 w-8 overflow-hidden rounded-full bg-line">
      <span
        className="absolute inset-y-0 left-0 rounded-full bg-accent"
        style={{ width: `${nimaFill(props.value) * 100}%` }}
      />
    </span>
  );
}
