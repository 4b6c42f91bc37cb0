// Two to six frames side by side. Drawn from the shoot store; nothing to show until the view is built.
export function SurveyView() {
  return null;
}
