// Stands in for VS Code around a webview page: acquireVsCodeApi, whose
// postMessage the test reads back (window.__korvane.posted), and a record of
// what the page's Content-Security-Policy refused and of any alert.
(function () {
  'use strict';
  const record = { posted: [], violations: [], alerts: [], state: undefined };
  window.__korvane = record;
  document.addEventListener('securitypolicyviolation', (e) => {
    record.violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sample || ''}`);
  });
  window.alert = (m) => record.alerts.push(String(m));
  let acquired = false;
  window.acquireVsCodeApi = () => {
    if (acquired) throw new Error('acquireVsCodeApi may be called once');
    acquired = true;
    return {
      // Messages are copied on the way, as VS Code does.
      postMessage: (m) => record.posted.push(JSON.parse(JSON.stringify(m))),
      getState: () => record.state,
      setState: (s) => { record.state = JSON.parse(JSON.stringify(s)); },
    };
  };
}());
