// The root view: the top bar, the work area with the side drawer beside it, the status bar and the
// key legend, and over everything the dialogs, the frame menu and the survey. The work area shows
// the first case that applies: a failed open, a folder without photos (or still loading), the
// frames in the grid or the loupe, and otherwise the invitation to open a folder; while the folder
// named at start is being asked for and opened, never that invitation.
import { Activity, useEffect, useState } from "react";
import { ContextMenu } from "./components/bars/ContextMenu";
import { SelectionBar } from "./components/bars/SelectionBar";
import { SeriesBar } from "./components/bars/SeriesBar";
import { Drawer } from "./components/drawer/Drawer";
import { RecycleDialog } from "./components/finishing/RecycleDialog";
import { SummaryDialog } from "./components/finishing/SummaryDialog";
import { Footer } from "./components/frame/Footer";
import { RecoveryBanner } from "./components/frame/RecoveryBanner";
import { scanEnded } from "./components/frame/scanPhase";
import { StatusBar } from "./components/frame/StatusBar";
import { TopBar } from "./components/frame/TopBar";
import { EmptyState, FailedState, LoadingLine, NoPhotos } from "./components/frame/WorkStates";
import { Grid } from "./components/grid/Grid";
import { Loupe } from "./components/loupe/Loupe";
import { SettingsDialog } from "./components/settings/SettingsDialog";
import { SurveyView } from "./components/survey/SurveyView";
import { useKeyboard } from "./hooks/useKeyboard";
import { startupFolder } from "./lib/startup";
import { logFailure } from "./store/runtime";
import { shootStore } from "./store/shootStore";
import { useSeriesRefresh } from "./store/useSeriesRefresh";

// Where the opening of the folder named at start stands: the back end not asked yet, its folder
// being opened, or nothing (more) to wait for.
type Start = "asking" | "opening" | "done";

function WorkArea({ start }: { start: Start }) {
  const error = shootStore((state) => state.error);
  const root = shootStore((state) => state.root);
  const empty = shootStore((state) => state.frames.length === 0);
  const ended = shootStore((state) => scanEnded(state.progress));
  const skipped = shootStore((state) => state.skipped);
  const view = shootStore((state) => state.view);
  // Once opened, the loupe stays in the page while the grid shows, hidden and idle, so that the
  // next opening only shows it again.
  const [loupeKept, setLoupeKept] = useState(false);
  if (view === "loupe" && !loupeKept) setLoupeKept(true);

  if (error !== null) return <FailedState error={error} />;
  if (root !== null && empty) return ended ? <NoPhotos skipped={skipped} /> : <LoadingLine />;
  // The selection bar takes a row of its own under the view while it is shown, so that it covers
  // none of the view's controls (the loupe's rating bar and strips, the grid's last row).
  // The grid stays under the loupe, hidden and still, so that coming back shows its tiles as they
  // were, pictures loaded and scrolled where they were.
  if (root !== null) {
    const loupe = view === "loupe";
    return (
      <div className="flex h-full flex-col">
        <div className="relative min-h-0 flex-1">
          <div
            className={`flex h-full flex-col ${loupe ? "invisible" : ""}`}
            data-testid="grid-column"
            data-hidden={loupe ? "" : undefined}
          >
            <SeriesBar />
            <div className="relative min-h-0 flex-1">
              <Grid shown={!loupe} />
            </div>
          </div>
          {loupeKept && (
            <Activity mode={loupe ? "visible" : "hidden"}>
              <div className="absolute inset-0">
                <Loupe />
              </div>
            </Activity>
          )}
        </div>
        <SelectionBar />
      </div>
    );
  }
  if (start === "opening") return <LoadingLine />;
  if (start === "asking") return <div data-testid="starting" className="h-full bg-canvas" />;
  return <EmptyState />;
}

function Layers() {
  const summary = shootStore((state) => state.summary);
  const recycleAsk = shootStore((state) => state.recycleAsk);
  const settings = shootStore((state) => state.settings);
  const menu = shootStore((state) => state.menu !== null);
  const survey = shootStore((state) => state.surveyIds !== null);
  return (
    <>
      {summary && <SummaryDialog />}
      {recycleAsk && <RecycleDialog />}
      {settings && <SettingsDialog />}
      {menu && <ContextMenu />}
      {survey && <SurveyView />}
    </>
  );
}

export default function App() {
  const root = shootStore((state) => state.root);
  const drawer = shootStore((state) => state.drawer);
  const [start, setStart] = useState<Start>("asking");
  useKeyboard();
  useSeriesRefresh();

  // The folder named on the command line, once (main.tsx may have begun opening it already); an
  // answer that comes after the view is gone is dropped.
  useEffect(() => {
    let shown = true;
    const done = () => {
      if (shown) setStart("done");
    };
    startupFolder().then(
      ({ path, opening }) => {
        if (!shown) return;
        if (!path) return done();
        setStart("opening");
        (opening ?? shootStore.getState().open(path))
          .catch((error: unknown) => logFailure("open_folder", error))
          .finally(done);
      },
      (error: unknown) => {
        logFailure("startup_folder", error);
        done();
      },
    );
    return () => {
      shown = false;
    };
  }, []);

  return (
    <div className="flex h-full flex-col bg-ground text-ink" data-testid="app">
      <TopBar />
      <RecoveryBanner />
      <div className="flex min-h-0 flex-1">
        <main className="relative min-w-0 flex-1" data-testid="work-area">
          <WorkArea start={start} />
        </main>
        {root !== null && drawer && <Drawer />}
      </div>
      {root !== null && <StatusBar />}
      <Footer />
      <Layers />
    </div>
  );
}
