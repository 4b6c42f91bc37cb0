import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { syncLanguageFromSystem } from "./i18n";
import { installPageRules } from "./components/frame/pageRules";
import { initTheme } from "./lib/theme";
import "./index.css";

// The catalogue is set up by importing i18n (the stored language, the document's lang and dir);
// the theme is in place before the first drawing, so the page never shows the wrong theme first;
// the system locale may switch the language later (nothing is awaited).
initTheme();
void syncLanguageFromSystem();
installPageRules();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
