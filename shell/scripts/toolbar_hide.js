// Collapses the service's own page toolbar, with the shared rule, and keeps it collapsed.
(function () {
  "use strict";
  var ID = "nimbus-win-toolbar-hide";
  var style = window.__sonaltoStyle;
  if (!style) return;

  function inject() {
    style.ensure(ID, style.toolbarRule);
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
