// The message catalogue. Only English exists so far; the language picker and the other
// languages come with the settings.
import i18next from "i18next";
import { initReactI18next } from "react-i18next";

export const resources = {
  en: {
    translation: {
      "app.name": "Marlowen",
      "ai.checking": "Checking the AI runtime…",
      "ai.ready": "AI ready: ONNX Runtime {{runtime}}",
      "ai.degraded": "Switched off: {{signals}}",
      "ai.off": "AI not available ({{note}}): classic measures only",
      "ai.failed": "Did not work out: {{error}}",
    },
  },
} as const;

void i18next.use(initReactI18next).init({
  resources,
  lng: "en",
  fallbackLng: "en",
  interpolation: { escapeValue: false },
});

export default i18next;
