// The back-end client: one thin wrapper per back-end command, one listener per back-end event,
// and `withAssetUrls`. Nothing here keeps state, caches, retries or translates: a wrapper resolves
// with the back end's answer and rejects with its error text unchanged.
//
//   const status = await api.aiStatus();
//   const unlisten = await api.onScanFrame((frame) => store.getState().addFrame(frame));
import { convertFileSrc, invoke, invokeJson, listen, type UnlistenFn } from "./bridge";

export type Verdict = "keep" | "maybe" | "reject";
export type Band = "green" | "amber" | "red";
export type XmpLabel = "Red" | "Yellow" | "Green" | "Blue";

export interface AiStatus {
  ready: boolean;
  note: string | null;
  runtime: string | null;
  degraded: string[];
}

export interface OpenFolderResult {
  root: string;
  recovered: string[];
  keep: number;
  maybe: number;
  reject: number;
}

export interface Counts {
  keep: number;
  maybe: number;
  reject: number;
  canUndo: boolean;
  canRedo: boolean;
}

export interface UndoEntry {
  path: string;
  verdict: Verdict | null;
  human: boolean;
  stars: number;
  label: number | null;
}

export interface FrameTimeDto {
  id: string;
  takenMs: number | null;
  exposureBiasEv: number | null;
  phash: string | null;
}

export interface SeriesDto {
  ids: string[];
  protected: boolean;
  candidates: string[];
  demoted: string[];
}

export interface MoveResult {
  moved: number;
  movedPaths: string[];
  failed: string[];
}

export interface HistogramDto {
  r: number[];
  g: number[];
  b: number[];
  luma: number[];
}

export interface CopyResult {
  dir: string;
  copied: number;
  existed: number;
  bytes: number;
  failed: string[];
}

export interface XmpItem {
  path: string;
  stars: number | null;
  label: XmpLabel;
}

export interface XmpResult {
  created: number;
  merged: number;
  failed: string[];
}

export interface RejectedStats {
  count: number;
  bytes: number;
  // Apart from those: files in _Rejected that no record accounts for (put there by hand, or whose
  // move was lost with a damaged journal line).
  unrecorded?: number;
  unrecordedBytes?: number;
}

export type RecycleBlocker =
  | { kind: "noRecycleBinOnVolume" }
  | { kind: "deletesBypassBin" }
  | { kind: "budgetUnknown" }
  | { kind: "tooBig"; needBytes: number; freeBytes: number }
  | { kind: "readOnlyVolume" };

export interface RecycleResult {
  recycled: number;
  recycledPaths: string[];
  destroyed: string[];
  failed: string[];
  blocked: RecycleBlocker | null;
}

export interface FaceDto {
  x: number;
  y: number;
  w: number;
  h: number;
  eyesClosed: number | null;
  eyesLookClosed: boolean;
  smiling: boolean | null;
  eyeFocus: number | null;
  crop: string | null;
  cropPath: string | null;
}

// The camera summary; each field is null when the metadata lacks it.
export interface ExifDto {
  camera: string | null;
  lens: string | null;
  dateTaken: string | null;
  iso: number | null;
  fNumber: number | null;
  exposureTime: string | null;
}

// The frame record as the back end sends it with "scan-frame".
export interface FrameDto {
  id: string;
  path: string;
  name: string;
  thumb: string;
  thumbPath: string;
  width: number;
  height: number;
  sizeBytes: number;
  score: number;
  band: Band;
  verdict: Verdict;
  human: boolean;
  aiVerdict: Verdict;
  stars: number;
  label: number | null;
  reasons: string[];
  faces: FaceDto[];
  hasPeople: boolean;
  smiling: boolean;
  aestheticNima: number | null;
  aestheticClip: number | null;
  subjectSource: string;
  takenMs: number | null;
  exposureBiasEv: number | null;
  phash: string;
  exif: ExifDto | null;
  notPhotograph: boolean;
  analyzing: boolean;
}

// The frame record of the front end: `thumb` and each face's `crop` are asset URLs.
export type Frame = FrameDto;

export interface ScanProgress {
  phase: string;
  done: number;
  total: number;
  etaMs: number | null;
  aiReady: boolean;
  aiNote: string | null;
  // The cache folder once a thumbnail or a kept analysis of this scan could not be written there.
  cacheNote?: string | null;
}

export interface ScanSkipped {
  path: string;
  error: string;
}

export interface FinishProgress {
  done: number;
  total: number;
}

export interface PreviewHandle {
  raw: string;
  url: string;
}

// How the back end answers a preview it made but the cache would not keep.
export const unkeptPreviewPrefix = "data:image/jpeg;base64,";

// A new record in which `thumb` and each face's `crop` are asset URLs; `thumbPath` and `cropPath`
// stay file paths. An empty or absent path gives "" for `thumb` and null for `crop`.
export function withAssetUrls(payload: FrameDto): Frame {
  const faces = payload.faces ?? [];
  return {
    ...payload,
    thumb: payload.thumb ? convertFileSrc(payload.thumb) : "",
    faces: faces.map((face) => ({ ...face, crop: face.crop ? convertFileSrc(face.crop) : null })),
  };
}

function on<T>(event: string, callback: (payload: T) => void): Promise<UnlistenFn> {
  return listen<T>(event, (message) => callback(message.payload));
}

export const api = {
  openFolder: (path: string) => invoke<OpenFolderResult>("open_folder", { path }),
  startupFolder: () => invoke<string | null>("startup_folder"),
  aiStatus: () => invoke<AiStatus>("ai_status"),
  cancelScan: () => invoke<null>("cancel_scan"),
  setVerdict: (path: string, verdict: Verdict) => invoke<null>("set_verdict", { path, verdict }),
  setRating: (path: string, stars: number, label?: number | null) =>
    invoke<null>("set_rating", { path, stars, label: label ?? null }),
  getCounts: () => invoke<Counts>("counts"),
  setVerdicts: (paths: string[], verdict: Verdict) => invoke<number>("set_verdicts", { paths, verdict }),
  setRatings: (paths: string[], stars: number) => invoke<number>("set_ratings", { paths, stars }),
  setLabels: (paths: string[], label: number | null) => invoke<number>("set_labels", { paths, label }),
  undo: () => invoke<UndoEntry | null>("undo"),
  undoMany: (n: number) => invoke<UndoEntry[]>("undo_many", { n }),
  // `frames` is the JSON of a list of `FrameTimeDto`: a caller keeps the parts of a long list.
  groupSeries: (frames: string, gapMs: number, maxDist: number) =>
    invokeJson<SeriesDto[]>(
      "group_series",
      `{"frames":${frames},"gapMs":${JSON.stringify(gapMs)},"maxDist":${JSON.stringify(maxDist)}}`,
    ),
  moveToRejected: (paths: string[]) => invoke<MoveResult>("move_to_rejected", { paths }),
  restoreRejected: () => invoke<MoveResult>("restore_rejected"),
  restoreUnrecorded: () => invoke<MoveResult>("restore_unrecorded"),
  getHistogram: (path: string) => invoke<HistogramDto>("histogram", { path }),
  // A cache that would not keep the preview answers the picture itself as a data URL: it is shown
  // as it is, and with no file behind it there is no path for focus peaking (`raw` is "").
  getPreview: async (path: string): Promise<PreviewHandle> => {
    const raw = await invoke<string>("preview", { path });
    if (raw.startsWith(unkeptPreviewPrefix)) return { raw: "", url: raw };
    return { raw, url: convertFileSrc(raw) };
  },
  getFocusPeak: async (src: string, threshold: number): Promise<string> =>
    convertFileSrc(await invoke<string>("focus_peak", { src, threshold })),
  copyToSelected: (paths: string[]) => invoke<CopyResult>("copy_to_selected", { paths }),
  writeXmp: (items: XmpItem[]) => invoke<XmpResult>("write_xmp", { items }),
  rejectedStats: () => invoke<RejectedStats>("rejected_stats"),
  recyclePreflight: (paths: string[]) => invoke<RecycleBlocker | null>("recycle_preflight", { paths }),
  recycle: (paths: string[]) => invoke<RecycleResult>("recycle", { paths }),

  onScanFrame: (callback: (frame: Frame) => void) =>
    on<FrameDto>("scan-frame", (payload) => callback(withAssetUrls(payload))),
  onScanProgress: (callback: (progress: ScanProgress) => void) => on<ScanProgress>("scan-progress", callback),
  onScanSkipped: (callback: (skipped: ScanSkipped) => void) => on<ScanSkipped>("scan-skipped", callback),
  onScanVideos: (callback: (count: number) => void) =>
    on<{ count: number }>("scan-videos", (payload) => callback(payload.count)),
  onFinishProgress: (callback: (progress: FinishProgress) => void) => on<FinishProgress>("finish-progress", callback),
};
