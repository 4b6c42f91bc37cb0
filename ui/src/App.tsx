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
    <main className="flex h-full flex-col items-center justify-center gap-3 px-8 text-center text-ink">
      <h1 className="text-3xl font-semibold tracking-tight">{t("app.name")}</h1>
      <p data-testid="ai-status" data-state={ai.kind} className="text-sm text-muted">
        {ai.kind === "checking" && t("common.working")}
        {ai.kind === "failed" && t("drawer.failedMove", { error: ai.error })}
        {ai.kind === "known" &&
          (ai.status.ready
            ? `ONNX Runtime ${ai.status.runtime ?? ""}`
            : `${t("topbar.ai.title")} ${t("topbar.ai.body", { note: ai.status.note ?? t("topbar.ai.fallback") })}`)}
      </p>
    </main>
  );
}
