import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { syncLanguageFromSystem } from "./i18n";
import { initTheme } from "./lib/theme";
import "./index.css";

// The theme and the language are in place before the first drawing, so the page never shows
// the wrong theme first; the system locale may switch the language later (nothing is awaited).
initTheme();
void syncLanguageFromSystem();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
