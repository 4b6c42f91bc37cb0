// The one module that talks to the desktop shell. Calls go out as {id, cmd, args} through the
// window's message handler; the shell answers them, and sends events, in one ordered stream
// through `window.__marlowenReceive`.
//
//   const status = await invoke<AiStatus>("ai_status");      // rejects with the back end's text
//   const unlisten = await listen<Progress>("scan-progress", (event) => show(event.payload));
//   unlisten();
//   img.src = convertFileSrc("/home/me/.cache/com.veltrane.marlowen/thumbnails/ab.jpg");

export type InvokeArgs = Record<string, unknown>;

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type EventCallback<T> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

type Inbound =
  | { kind: "reply"; id: number; ok: true; value: unknown }
  | { kind: "reply"; id: number; ok: false; error: string }
  | { kind: "event"; event: string; payload: unknown };

interface MessageHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __marlowenReceive?: (messages: Inbound[]) => void;
  }
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

let nextCallId = 1;
let nextListenerId = 1;
const pending = new Map<number, Pending>();
const listeners = new Map<string, Map<number, EventCallback<unknown>>>();

function receive(messages: Inbound[]): void {
  for (const message of messages) {
    if (message.kind === "reply") {
      const call = pending.get(message.id);
      if (!call) continue;
      pending.delete(message.id);
      if (message.ok) call.resolve(message.value);
      else call.reject(message.error);
    } else if (message.kind === "event") {
      const handlers = listeners.get(message.event);
      if (!handlers) continue;
      for (const handler of [...handlers.values()]) {
        try {
          handler({ event: message.event, payload: message.payload });
        } catch (error) {
          console.error(error);
        }
      }
    }
  }
}

function handler(): MessageHandler {
  window.__marlowenReceive = receive;
  const found = window.webkit?.messageHandlers?.marlowen;
  if (!found) throw "the desktop shell is not available";
  return found;
}

// Calls a back-end command (or a shell command "plugin:..."); resolves with its answer and rejects
// with the error text exactly as the back end wrote it.
export function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return send<T>((id) => JSON.stringify({ id, cmd, args }));
}

// The same call with its arguments already written as JSON, for a caller that keeps the JSON of a
// large argument between calls instead of writing it all again each time.
export function invokeJson<T>(cmd: string, argsJson: string): Promise<T> {
  return send<T>((id) => `{"id":${id},"cmd":${JSON.stringify(cmd)},"args":${argsJson}}`);
}

function send<T>(message: (id: number) => string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let channel: MessageHandler;
    try {
      channel = handler();
    } catch (error) {
      reject(error);
      return;
    }
    const id = nextCallId++;
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      channel.postMessage(message(id));
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });
}

// Registers a handler for every event of that name, from any source; resolves to the function
// that removes it again.
export function listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  try {
    handler();
  } catch (error) {
    return Promise.reject(error);
  }
  const id = nextListenerId++;
  let handlers = listeners.get(event);
  if (!handlers) {
    handlers = new Map();
    listeners.set(event, handlers);
  }
  handlers.set(id, callback as EventCallback<unknown>);
  const unlisten: UnlistenFn = () => {
    const current = listeners.get(event);
    current?.delete(id);
    if (current && current.size === 0) listeners.delete(event);
    return Promise.resolve();
  };
  return Promise.resolve(unlisten);
}

// The URL under which the shell serves a local file: the full path as one percent-encoded
// component of the asset scheme. Only files in the application's cache folder are served.
export function convertFileSrc(filePath: string, protocol = "asset"): string {
  return `${protocol}://localhost/${encodeURIComponent(filePath)}`;
}

// The shell's own services.
export function openFolderDialog(title?: string): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|open", { directory: true, multiple: false, title });
}

export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>("plugin:opener|reveal_item_in_dir", { path });
}

export function osLocale(): Promise<string | null> {
  return invoke<string | null>("plugin:os|locale");
}
