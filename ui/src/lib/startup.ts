// The folder named on the command line. It is the page's first call: `main.tsx` asks for it before
// the first drawing, so the answer travels while React draws, and the application takes that
// answer once. Asked for again later (a second mount, a test), it is asked afresh.
//
//   askStartupFolderEarly();               // main.tsx, before createRoot
//   startupFolder().then(open);            // App, in its first effect
import { api } from "./api";

let early: Promise<string | null> | null = null;

export function askStartupFolderEarly(): void {
  early = api.startupFolder();
  // Its failure is the application's to report when it takes the answer, not the page's.
  early.catch(() => {});
}

export function startupFolder(): Promise<string | null> {
  const asked = early ?? api.startupFolder();
  early = null;
  return asked;
}
