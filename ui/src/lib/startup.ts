// The folder named on the command line. It is the page's first call: `main.tsx` asks for it before
// the first drawing and opens the folder as soon as its name comes, so that the scan starts while
// React draws; the application then takes that answer and waits for that opening. A page that did
// not ask early (a test) asks when the application takes it, and the application opens the folder.
//
//   askStartupFolderEarly((path) => shootStore.getState().open(path));   // main.tsx
//   startupFolder().then(({ path, opening }) => ...);                     // App, in its first effect
import { api } from "./api";

// The folder named at start (null: none), and its opening when the early ask started one.
export interface StartupAnswer {
  path: string | null;
  opening: Promise<void> | null;
}

let early: Promise<StartupAnswer> | null = null;

export function askStartupFolderEarly(open: (path: string) => Promise<void>): void {
  early = api.startupFolder().then((path) => ({ path, opening: path === null ? null : open(path) }));
  // Its failure is the application's to report when it takes the answer, not the page's.
  early.catch(() => {});
}

// The early answer is handed to every taker, so that a second mount (React's StrictMode in
// development) waits for the same opening instead of opening the folder again.
export function startupFolder(): Promise<StartupAnswer> {
  return early ?? api.startupFolder().then((path) => ({ path, opening: null }));
}
