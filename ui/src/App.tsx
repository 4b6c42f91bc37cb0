import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api, type AiStatus } from "./lib/api";

type AiState = { kind: "checking" } | { kind: "known"; status: AiStatus } | { kind: "failed"; error: string };

// Until the views exist, the window shows the application's name and the AI runtime's state.
export default function App() {
  const { t } = useTranslation();
  const [ai, setAi] = useState<AiState>({ kind: "checking" });

  useEffect(() => {
    let current = true;
    api.aiStatus().then(
      (status) => current && setAi({ kind: "known", status }),
      (error: unknown) => current && setAi({ kind: "failed", error: String(error) }),
    );
    return () => {
      current = false;
    };
  }, []);

  return (
    <main className="flex h-full flex-col items-center justify-center gap-3 text-neutral-200">
      <h1 className="text-3xl font-semibold tracking-tight">{t("app.name")}</h1>
      <p data-testid="ai-status" data-state={ai.kind} className="text-sm text-neutral-400">
        {ai.kind === "checking" && t("ai.checking")}
        {ai.kind === "failed" && t("ai.failed", { error: ai.error })}
        {ai.kind === "known" &&
          (ai.status.ready ? t("ai.ready", { runtime: ai.status.runtime }) : t("ai.off", { note: ai.status.note }))}
      </p>
      {ai.kind === "known" && ai.status.degraded.length > 0 && (
        <p className="text-xs text-neutral-500">{t("ai.degraded", { signals: ai.status.degraded.join(", ") })}</p>
      )}
    </main>
  );
}
