// Collapses the service's own page toolbar. It must stay in the layout tree: the page measures
// its width to place the toolbar buttons, and removing it makes the page rebuild half a toolbar.
(function () {
  "use strict";
  var ID = "nimbus-win-toolbar-hide";
  var css =
    ".cloudos-toolbar-view,header.cloudos-toolbar.app,header.cloudos-toolbar," +
    '.cw-toolbar,header.cloudos-toolbar .toolbar-view,.cloudos-toolbar-view .toolbar-view,[class*="cloudos-toolbar"]' +
    "{" +
    "position:absolute!important;top:0!important;left:0!important;width:100%!important;" +
    "height:0!important;min-height:0!important;max-height:0!important;" +
    "margin:0!important;padding:0!important;border:0!important;" +
    "opacity:0!important;visibility:hidden!important;pointer-events:none!important;" +
    "z-index:-1!important;" +
    "}";

  function inject() {
    var style = document.getElementById(ID);
    if (!style) {
      var parent = document.head || document.documentElement;
      if (!parent) return;
      style = document.createElement("style");
      style.id = ID;
      parent.appendChild(style);
    }
    // Writing the text is itself a mutation our observer sees; an unconditional write would
    // re-trigger it every frame and keep the renderer busy for ever.
    if (style.textContent !== css) style.textContent = css;
  }

  function start() {
    inject();
    if (!window.__nimbusBaseToolbarObserver && document.documentElement) {
      // The style lives in <head> (or in <html> before there is a head), so only the children of
      // those two are watched: a subtree watch would wake on every change a busy page makes.
      var observer = new MutationObserver(function () {
        if (document.head) observer.observe(document.head, { childList: true });
        // One check per animation frame, however busy the page is.
        if (window.__nimbusBaseToolbarPending) return;
        window.__nimbusBaseToolbarPending = true;
        requestAnimationFrame(function () {
          window.__nimbusBaseToolbarPending = false;
          inject();
        });
      });
      window.__nimbusBaseToolbarObserver = observer;
      observer.observe(document.documentElement, { childList: true });
      if (document.head) observer.observe(document.head, { childList: true });
    }
  }

  // Some engines run this before the document has its root element; the style then goes in as
  // soon as the parser has made it.
  if (document.documentElement) {
    start();
  } else {
    document.addEventListener("readystatechange", start, { once: true });
  }
})();
