// The sample app's one script: it shows what a page of the service endpoint can see and do
// inside Velorin, and tells its server what it saw (POST /report), so that scripts and tests can
// check the same things a person reads on screen.
(() => {
  "use strict";

  const STORAGE_KEY = "velorin-demo-visits";
  const COOKIE_NAME = "velorin_demo_visits";
  const LEFT_FOR_LOCAL = "velorin-demo-left-for-local";
  // Velorin's own scheme for its embedded page; the bridge says how this platform addresses it.
  const LOCAL_SCHEME = "velorin";
  // Asked of the host: a window command, which the host refuses to any remote page.
  const COMMAND = "plugin:window|title";
  const ANSWER_TIMEOUT_MS = 5000;

  const $ = (id) => document.getElementById(id);
  const bridge = window.BRIDGE_NAMES ? window[window.BRIDGE_NAMES.bridgeGlobal] : undefined;

  $("origin").textContent = location.origin + "/";
  $("command").textContent = COMMAND;

  // ---- visits: local storage and a cookie, each kept by the web engine between runs ----------

  function readCookie(name) {
    const pair = document.cookie.split("; ").find((p) => p.startsWith(name + "="));
    return pair === undefined ? null : decodeURIComponent(pair.slice(name.length + 1));
  }

  function writeVisits(count) {
    localStorage.setItem(STORAGE_KEY, String(count));
    document.cookie = `${COOKIE_NAME}=${count}; Max-Age=31536000; Path=/; SameSite=Lax`;
  }

  const remembered = { localStorage: localStorage.getItem(STORAGE_KEY), cookie: readCookie(COOKIE_NAME) };
  // Either store alone still counts, should the other have been cleared.
  const visits = Math.max(Number(remembered.localStorage) || 0, Number(remembered.cookie) || 0) + 1;
  writeVisits(visits);
  $("visits").textContent = String(visits);
  $("visits-detail").textContent = remembered.localStorage === null && remembered.cookie === null
    ? "This is the first visit: nothing was remembered yet."
    : `Local storage remembered ${remembered.localStorage ?? "nothing"}, ` +
      `the cookie ${remembered.cookie ?? "nothing"}.`;

  $("forget").addEventListener("click", () => {
    localStorage.removeItem(STORAGE_KEY);
    document.cookie = `${COOKIE_NAME}=; Max-Age=0; Path=/; SameSite=Lax`;
    $("visits").textContent = "0";
    $("visits-detail").textContent = "Forgotten: the next visit counts from 1 again.";
  });

  // ---- the local origin and back --------------------------------------------------------------

  const returned = sessionStorage.getItem(LEFT_FOR_LOCAL) !== null;
  sessionStorage.removeItem(LEFT_FOR_LOCAL);
  $("returned").hidden = !returned;

  // ---- the bridge: what it tells pages, and one call --------------------------------------------

  function describeBridge() {
    if (!bridge) {
      return { window: null, webview: null, os: null, pathSeparator: null, localOrigin: null };
    }
    const separator = bridge.plugins.path.sep;
    const localOrigin = bridge.convertFileSrc("", LOCAL_SCHEME);
    // The bridge keeps the platform's name to itself, but pages can read it in two places: the
    // path separator, and how custom schemes are addressed (a host under .localhost on Windows,
    // a scheme of its own on Linux).
    const hostForm = localOrigin.startsWith("http");
    let os = "unknown";
    if (separator === "\\" && hostForm) os = "windows";
    else if (separator === "/" && !hostForm) os = "linux";
    return {
      window: bridge.metadata.currentWindow.label,
      webview: bridge.metadata.currentWebview.label,
      os,
      pathSeparator: separator,
      localOrigin,
    };
  }

  const metadata = describeBridge();
  if (bridge) {
    $("window-label").textContent = metadata.window;
    $("webview-label").textContent = metadata.webview;
    $("os").textContent = metadata.os;
    $("os-detail").textContent = `Path separator "${metadata.pathSeparator}"; ` +
      `the local origin is addressed as ${metadata.localOrigin}`;
    const link = $("local-link");
    link.href = metadata.localOrigin;
    link.textContent = `Open ${metadata.localOrigin}`;
    link.addEventListener("click", () => sessionStorage.setItem(LEFT_FOR_LOCAL, "1"));
  } else {
    $("os-detail").textContent = "This page is not inside Velorin: it finds no bridge.";
    $("local-link").removeAttribute("href");
  }

  function callOnce(command) {
    if (!bridge) {
      return Promise.resolve({ outcome: "missing", text: "no bridge in this page" });
    }
    return Promise.race([
      bridge.invoke(command).then(
        (value) => ({ outcome: "answered", text: JSON.stringify(value) }),
        (error) => ({ outcome: "refused", text: typeof error === "string" ? error : JSON.stringify(error) })),
      new Promise((resolve) => setTimeout(
        () => resolve({ outcome: "unanswered", text: `no answer within ${ANSWER_TIMEOUT_MS / 1000} s` }),
        ANSWER_TIMEOUT_MS)),
    ]);
  }

  callOnce(COMMAND).then((answer) => {
    const shown = $("refusal");
    shown.textContent = answer.text;
    shown.dataset.outcome = answer.outcome;

    // Where the link sits in the viewport, so that a script can follow it as a person would.
    const box = $("local-link").getBoundingClientRect();
    const report = {
      href: location.href,
      visits,
      remembered,
      returned,
      bridge: { command: COMMAND, ...answer },
      metadata,
      link: { x: box.x, y: box.y, width: box.width, height: box.height },
    };
    return fetch("/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(report),
      cache: "no-store",
    });
  }).catch(() => {
    // The page is complete without its server's ear; the report is for scripts only.
  });
})();
