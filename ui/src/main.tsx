import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { languageReady, syncLanguageFromSystem } from "./i18n";
import { installPageRules } from "./components/frame/pageRules";
import { askStartupFolderEarly } from "./lib/startup";
import { initTheme } from "./lib/theme";
import { shootStore } from "./store/shootStore";
import "./index.css";

// The catalogue is set up by importing i18n (the stored language, the document's lang and dir), and
// the page draws once the stored language's table is in;
// the theme is in place before the first drawing, so the page never shows the wrong theme first;
// the system locale may switch the language later (nothing is awaited). The folder named on the
// command line is asked for first and opened as soon as its name comes, so the scan starts while
// React draws.
askStartupFolderEarly((path) => shootStore.getState().open(path));
initTheme();
void syncLanguageFromSystem();
installPageRules();

void languageReady.then(() =>
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
