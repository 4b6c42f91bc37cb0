// What becomes of the failure of work that no one waits for: a key press or a menu item starts an
// action of the store and goes on at once.
//
//   logIfRejected("set_verdicts", state.decideMany("keep"));   // a failure is written to the console
//   swallowRejection(state.decide("keep"));                   // the action has reported it already
import { logFailure } from "../store/runtime";

// The failure is written to the console under `what` (the command's name).
export function logIfRejected(what: string, work: Promise<unknown>): void {
  work.catch((error: unknown) => logFailure(what, error));
}

// The failure is dropped: for work that writes its own failures (the single-frame decisions) or
// whose failure shows nothing (revealing a file in the file manager). It only keeps the failure
// from surfacing as an unhandled rejection.
export function swallowRejection(work: Promise<unknown>): void {
  work.catch(() => undefined);
}
