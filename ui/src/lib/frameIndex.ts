// Frame id to position in the frame list, as a read-only map that grows without being copied.
//
// A scan batch appends frames; copying a map of tens of thousands of ids for every batch costs
// more than the rest of the merge. Successive indexes over a list that only grows therefore share
// one table, and each sees only the positions below its own size, so an older index still answers
// exactly for the list it was made for. Only the newest index over a table appends to it in place;
// any other makes its own copy first.
//
//   let byId = FrameIndex.of(frames);
//   byId = byId.withAppended(["img_0042.jpg"]);   // a new index; the old one is unchanged
export class FrameIndex implements ReadonlyMap<string, number> {
  private constructor(
    private readonly table: { positions: Map<string, number>; newest: FrameIndex | null },
    readonly size: number,
  ) {
    table.newest = this;
  }

  static of(ids: Iterable<{ id: string }>): FrameIndex {
    const positions = new Map<string, number>();
    for (const { id } of ids) positions.set(id, positions.size);
    return new FrameIndex({ positions, newest: null }, positions.size);
  }

  // This index with the ids appended at the next positions. An id already present (here or earlier
  // in `ids`) is a caller's error: positions must stay distinct.
  withAppended(ids: readonly string[]): FrameIndex {
    if (ids.length === 0) return this;
    const table =
      this.table.newest === this && this.table.positions.size === this.size
        ? this.table
        : { positions: new Map(this.entries()), newest: null };
    for (const id of ids) table.positions.set(id, table.positions.size);
    return new FrameIndex(table, table.positions.size);
  }

  get(id: string): number | undefined {
    const at = this.table.positions.get(id);
    return at !== undefined && at < this.size ? at : undefined;
  }

  has(id: string): boolean {
    return this.get(id) !== undefined;
  }

  // Entries in position order: the table holds them in the order they were appended.
  *entries(): MapIterator<[string, number]> {
    if (this.size === 0) return;
    for (const entry of this.table.positions) {
      if (entry[1] >= this.size) return;
      yield entry;
    }
  }

  *keys(): MapIterator<string> {
    for (const [id] of this.entries()) yield id;
  }

  *values(): MapIterator<number> {
    for (const [, at] of this.entries()) yield at;
  }

  [Symbol.iterator](): MapIterator<[string, number]> {
    return this.entries();
  }

  forEach(callback: (value: number, key: string, map: ReadonlyMap<string, number>) => void, thisArg?: unknown): void {
    for (const [id, at] of this.entries()) callback.call(thisArg, at, id, this);
  }
}
