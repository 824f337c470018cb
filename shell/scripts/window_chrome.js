// Paints the frameless window's title bar into the page: a drag area and the refresh, minimise,
// maximise and close buttons. It runs in the program's own script world: a press is posted on
// the private channel, which the page's scripts and the frames it embeds cannot reach, and only
// a press the user made (a trusted event) is posted at all.
(function () {
  "use strict";
  // Only the top-level page gets a title bar, never the sign-in iframe.
  if (window.self !== window.top) return;
  if (window.__nimbusWinChrome || !window.__sonaltoStyle) return;
  window.__nimbusWinChrome = true;

  var ROOT_ID = "nimbus-win-chrome";
  var STYLE_ID = "nimbus-win-chrome-style";
  var R = "#" + ROOT_ID;
  // The program's own pages (the error page's Try Again) mark their buttons with this.
  var OWN_COMMAND_ATTRIBUTE = "data-sonalto-command";
  var OWN_PROTOCOL = "sonalto:";
  var SVG_NS = "http://www.w3.org/2000/svg";

  var BAR_HEIGHT = 28;

  // The desktop's interface face, as the font script has it.
  function fontStack() {
    var family = window.__sonaltoInterfaceFont;
    var stack = "system-ui,sans-serif";
    if (typeof family !== "string" || !family) return stack;
    return '"' + family.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, " ") + '",' + stack;
  }

  // The page's zoom scales everything in it; the bar is zoomed back by the inverse, so it keeps
  // its size on screen and the program's idea of where its buttons are stays true.
  function cssFor(zoom) {
    var unzoom = 1 / zoom;
    return [
    window.__sonaltoStyle.toolbarRule,
    "html{--nimbus-win-chrome-h:" + BAR_HEIGHT * unzoom + "px;" +
      "height:100%!important;overflow:hidden!important;}",
    // A border rather than padding reserves the bar's height, and paint containment makes the
    // body the containing block of the page's fixed panes, so they start below the bar instead of
    // losing 28px at the bottom. Unlike a transform, containment puts the page in no compositing
    // layer of its own, which the engine would repaint on every frame.
    "body{" +
      "height:100%!important;max-height:100%!important;margin:0!important;" +
      "border-top:var(--nimbus-win-chrome-h) solid transparent!important;" +
      "box-sizing:border-box!important;contain:paint!important;" +
      "overflow:hidden!important;" +
      "}",
    // Full-viewport panes would push their bottom controls out of reach.
    "body > *{max-height:100%!important;box-sizing:border-box!important;}",
    '[style*="100vh"]{max-height:calc(100vh - var(--nimbus-win-chrome-h))!important;}',
    R + "{" +
      "position:fixed;top:0;left:0;right:0;height:" + BAR_HEIGHT + "px;zoom:" + unzoom + ";" +
      "z-index:2147483646;" +
      "display:flex;align-items:stretch;justify-content:flex-end;" +
      "box-sizing:border-box;pointer-events:none;" +
      "background:#121212;color:#b3b3b3;" +
      "border-bottom:1px solid rgba(255,255,255,0.08);" +
      "font:12px/1 " + fontStack() + ";" +
      "}",
    // Only the filler is a drag area; the buttons sit beside it, never inside it.
    R + " .nimbus-win-chrome-drag{" +
      "flex:1 1 auto;min-width:0;pointer-events:auto;" +
      "display:flex;align-items:center;padding:0 12px;overflow:hidden;" +
      "-webkit-app-region:drag;app-region:drag;" +
      "}",
    R + " .nimbus-win-chrome-title{" +
      "flex:0 1 auto;min-width:0;overflow:hidden;white-space:nowrap;text-overflow:ellipsis;" +
      "pointer-events:none;user-select:none;-webkit-user-select:none;" +
      "}",
    R + " .nimbus-win-chrome-controls{" +
      "display:flex;align-items:stretch;flex:0 0 auto;height:100%;" +
      "pointer-events:auto;-webkit-app-region:no-drag;app-region:no-drag;" +
      "}",
    "@media (prefers-color-scheme: light){" + R + "{" +
      "background:#f5f5f7;color:#6e6e73;" +
      "border-bottom-color:rgba(0,0,0,0.08);" +
      "}}",
    R + " .nimbus-win-chrome-btn{" +
      "position:relative;" +
      "width:46px;border:0;background:transparent;color:inherit;cursor:default;" +
      "display:inline-flex;align-items:center;justify-content:center;padding:0;" +
      "-webkit-app-region:no-drag;app-region:no-drag;" +
      "}",
    R + " .nimbus-win-chrome-btn--refresh svg{width:12px;height:12px;}",
    R + " .nimbus-win-chrome-btn:hover{background:rgba(255,255,255,0.08);color:#fff;}",
    "@media (prefers-color-scheme: light){" + R + " .nimbus-win-chrome-btn:hover{" +
      "background:rgba(0,0,0,0.06);color:#1d1d1f;" +
      "}}",
    R + " .nimbus-win-chrome-btn--close:hover{background:#e5484d;color:#fff;}",
    R + " svg{display:block;pointer-events:none;width:10px;height:10px;}",
    // Our own tooltip instead of the engine's: it reads the button's label as it is now, and a
    // press hides it until the pointer leaves, so a maximised window shows no "Maximize".
    R + " .nimbus-win-chrome-btn::after{" +
      "content:attr(data-tip);position:absolute;top:100%;right:4px;margin-top:4px;" +
      "padding:4px 8px;border-radius:4px;white-space:nowrap;pointer-events:none;" +
      "background:#2b2b2b;color:#f2f2f2;font-size:12px;" +
      "opacity:0;visibility:hidden;transition:opacity 0.1s;" +
      "}",
    R + " .nimbus-win-chrome-btn:hover:not(.nimbus-win-chrome-pressed)::after{" +
      "opacity:1;visibility:visible;transition-delay:0.6s;" +
      "}"
    ].join("");
  }

  // The maximise button reads and shows Restore while the window is maximised; the program says
  // which through window.__sonaltoSetMaximized, and leaves the last word in __sonaltoMaximized
  // for a bar built after it spoke.
  var MAXIMIZE = { title: "Maximize", d: "M1.5 1.5h7v7h-7zm1 1v5h5v-5z" };
  var RESTORE = {
    title: "Restore",
    d: "M3 1.5h5.5V7h-1V2.5H3zM1.5 3H7v5.5H1.5zm1 1v3.5H6V4z"
  };

  var BUTTONS = [
    {
      action: "refresh", extra: "nimbus-win-chrome-btn--refresh", title: "Refresh", viewBox: "0 0 24 24",
      d: "M17.65 6.35C16.2 4.9 14.21 4 12 4c-4.42 0-7.99 3.58-7.99 8s3.57 8 7.99 8c3.73 0 6.84-2.55 7.73-6h-2.08c-.82 2.33-3.04 4-5.65 4-3.31 0-6-2.69-6-6s2.69-6 6-6c1.66 0 3.14.69 4.22 1.78L13 11h7V4l-2.35 2.35z"
    },
    { action: "minimize", extra: "", title: "Minimize", viewBox: "0 0 10 10", d: "M1 5h8v1H1z" },
    { action: "maximize", extra: "", title: MAXIMIZE.title, viewBox: "0 0 10 10", d: MAXIMIZE.d },
    {
      action: "close", extra: "nimbus-win-chrome-btn--close", title: "Close", viewBox: "0 0 10 10",
      d: "M1.2 2.1 2.1 1.2 5 4.1 7.9 1.2 8.8 2.1 5.9 5l2.9 2.9-.9.9L5 5.9 2.1 8.8l-.9-.9L4.1 5z"
    }
  ];

  var DEBOUNCE_MS = 250;
  var lastCommandAt = -Infinity;

  // A pointerdown and the click of the same press both arrive here; the debounce keeps it to one
  // command. It goes by when the user pressed, not when the event arrived: the engine may hold
  // presses back and hand them over together, so only the page can tell one press (or two
  // within 250 ms) from several. The rate limit against a page that gets in is the program's.
  // Posting navigates nowhere, so a page still loading goes on loading.
  function action(command, pressedAt) {
    if (Math.abs(pressedAt - lastCommandAt) < DEBOUNCE_MS) return;
    lastCommandAt = pressedAt;
    if (window.__sonaltoPost) window.__sonaltoPost({ type: "command", command: command });
  }

  // Our own buttons, as made: the page can add elements to the bar or rewrite its attributes,
  // but it cannot reach these, so only a press on one of our nodes is a command, and the
  // command is the one we gave that button.
  var buttons = [];
  var titleNode = null;

  function pressedButton(target) {
    for (var i = 0; i < buttons.length; i++) {
      var button = buttons[i];
      for (var j = 0; j < button.nodes.length; j++) {
        if (button.nodes[j] === target) return button;
      }
    }
    return null;
  }

  function onControl(event) {
    // A page's click() or dispatchEvent makes an untrusted event: only the user presses.
    if (!event.isTrusted) return;
    if (typeof event.button === "number" && event.button !== 0) return;
    var button = pressedButton(event.target);
    if (!button || !event.currentTarget.contains(button.element)) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.type === "pointerdown") button.element.classList.add("nimbus-win-chrome-pressed");
    action(button.action, event.timeStamp);
  }

  function setLabel(button, label) {
    button.setAttribute("data-tip", label);
    button.setAttribute("aria-label", label);
  }

  function makeButton(info) {
    var button = document.createElement("button");
    button.type = "button";
    button.className = "nimbus-win-chrome-btn" + (info.extra ? " " + info.extra : "");
    button.setAttribute("data-action", info.action);
    setLabel(button, info.title);
    var svg = document.createElementNS(SVG_NS, "svg");
    svg.setAttribute("viewBox", info.viewBox);
    var path = document.createElementNS(SVG_NS, "path");
    path.setAttribute("d", info.d);
    path.setAttribute("fill", "currentColor");
    svg.appendChild(path);
    button.appendChild(svg);
    button.addEventListener("pointerleave", function () {
      button.classList.remove("nimbus-win-chrome-pressed");
    });
    return { element: button, action: info.action, path: path, nodes: [button, svg, path] };
  }

  function buttonFor(name) {
    for (var i = 0; i < buttons.length; i++) {
      if (buttons[i].action === name) return buttons[i];
    }
    return null;
  }

  function showMaximized() {
    var button = buttonFor("maximize");
    if (!button) return;
    var look = window.__sonaltoMaximized === true ? RESTORE : MAXIMIZE;
    if (button.element.getAttribute("data-tip") === look.title) return;
    setLabel(button.element, look.title);
    button.path.setAttribute("d", look.d);
    // The window moved under the pointer: the label is new, so the tooltip may show again.
    button.element.classList.remove("nimbus-win-chrome-pressed");
  }

  // What plays, "Title – Artist", from the page's own media reports (the same event the channel
  // passes on): the program tells the bar only when a page loads, as a script it ran in the page
  // after the user's click would take the page's leave to start the next track by itself.
  var playing = "";
  var MEDIA_EVENT = "sonalto-media-state";
  var MAX_MEDIA_REPORT = 256 * 1024;

  function textOf(value) {
    return typeof value === "string" ? value : "";
  }

  function playingLine(state) {
    if (state === null || typeof state !== "object" || !state.media || state.paused !== false ||
        state.ended === true) return "";
    var meta = state.metadata !== null && typeof state.metadata === "object" ? state.metadata : null;
    // A page with no metadata names its track in its title, as the window's title does then.
    var title = meta ? textOf(meta.title) : textOf(state.title);
    if (!title) return "";
    var artist = meta ? textOf(meta.artist) : "";
    return artist ? title + " \u2013 " + artist : title;
  }

  window.addEventListener(MEDIA_EVENT, function (event) {
    var report = event.detail;
    if (typeof report !== "string" || report.length > MAX_MEDIA_REPORT) return;
    try {
      playing = playingLine(JSON.parse(report));
    } catch (e) {
      return;
    }
    showTitle();
  }, true);

  function showTitle() {
    if (!titleNode) return;
    var told = typeof window.__sonaltoBarTitle === "string" ? window.__sonaltoBarTitle : "";
    var text = window.__sonaltoBarOutside === true || !playing ? told : playing;
    if (titleNode.textContent !== text) titleNode.textContent = text;
  }

  function pageZoom() {
    var zoom = window.__sonaltoZoom;
    return typeof zoom === "number" && zoom > 0 && isFinite(zoom) ? zoom : 1;
  }

  // The program speaks through these, and leaves its last word on the window for a bar built
  // after it spoke.
  window.__sonaltoSetMaximized = function (maximized) {
    window.__sonaltoMaximized = maximized === true;
    showMaximized();
  };
  window.__sonaltoSetBarTitle = function () {
    showTitle();
  };
  window.__sonaltoSetZoom = function (zoom) {
    window.__sonaltoZoom = zoom;
    window.__sonaltoStyle.ensure(STYLE_ID, cssFor(pageZoom()));
  };

  function ensureChrome() {
    window.__sonaltoStyle.ensure(STYLE_ID, cssFor(pageZoom()));
    var existing = document.getElementById(ROOT_ID);
    if (existing && buttons.length && existing.contains(buttons[0].element)) {
      showTitle();
      return showMaximized();
    }
    if (existing && existing.parentNode) existing.parentNode.removeChild(existing);
    var host = document.documentElement || document.body;
    if (!host) return;

    var root = document.createElement("div");
    root.id = ROOT_ID;
    root.setAttribute("role", "banner");
    root.setAttribute("aria-label", "Window");

    var drag = document.createElement("div");
    drag.className = "nimbus-win-chrome-drag";
    titleNode = document.createElement("span");
    titleNode.className = "nimbus-win-chrome-title";
    drag.appendChild(titleNode);
    root.appendChild(drag);

    var controls = document.createElement("div");
    controls.className = "nimbus-win-chrome-controls";
    buttons = [];
    for (var i = 0; i < BUTTONS.length; i++) {
      var button = makeButton(BUTTONS[i]);
      buttons.push(button);
      controls.appendChild(button.element);
    }
    root.appendChild(controls);

    // Capture phase at the root: the press is handled before it reaches anything inside the bar.
    root.addEventListener("pointerdown", onControl, true);
    root.addEventListener("click", onControl, true);

    // Not into the body: its containment would pin a fixed child to the body's box, not the
    // window.
    host.appendChild(root);
    showTitle();
    showMaximized();
  }

  var updatePending = false;

  function boot() {
    ensureChrome();
    if (window.__nimbusWinChromeObserver || !document.documentElement) return;
    // The bar is a child of <html> and its style a child of <head>: watching only the children
    // of those two sees them removed, and leaves the page's own changes unwatched.
    var observer = new MutationObserver(function () {
      if (document.head) observer.observe(document.head, { childList: true });
      if (updatePending) return;
      updatePending = true;
      requestAnimationFrame(function () {
        updatePending = false;
        ensureChrome();
      });
    });
    window.__nimbusWinChromeObserver = observer;
    observer.observe(document.documentElement, { childList: true });
    if (document.head) observer.observe(document.head, { childList: true });
  }

  if (location.protocol === OWN_PROTOCOL) {
    document.addEventListener("click", function (event) {
      if (!event.isTrusted || event.button !== 0) return;
      var target = event.target && event.target.closest
        ? event.target.closest("[" + OWN_COMMAND_ATTRIBUTE + "]") : null;
      if (target) action(target.getAttribute(OWN_COMMAND_ATTRIBUTE), event.timeStamp);
    }, true);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", boot);
  } else {
    boot();
  }
})();
