// What our style scripts share, in the program's world of every frame, before them: the rule
// that collapses the service's own toolbar and the helper that keeps one of our style elements
// in the document.
(function () {
  "use strict";
  if (window.__sonaltoStyle) return;

  // The toolbar must stay in the layout tree: the page measures its width to place the toolbar
  // buttons, and removing it makes the page rebuild half a toolbar.
  var TOOLBAR_RULE =
    ".cloudos-toolbar-view,header.cloudos-toolbar.app,header.cloudos-toolbar," +
    '.cw-toolbar,header.cloudos-toolbar .toolbar-view,.cloudos-toolbar-view .toolbar-view,[class*="cloudos-toolbar"]' +
    "{" +
    "position:absolute!important;top:0!important;left:0!important;width:100%!important;" +
    "height:0!important;min-height:0!important;max-height:0!important;" +
    "margin:0!important;padding:0!important;border:0!important;" +
    "opacity:0!important;visibility:hidden!important;pointer-events:none!important;" +
    "z-index:-1!important;" +
    "}";

  // Puts `text` into our style element `id`, made in <head> (or in <html> before there is a
  // head) when it is missing. Writing the text is itself a mutation our observers see; an
  // unconditional write would wake them every frame and keep the renderer busy for ever.
  function ensure(id, text) {
    var style = document.getElementById(id);
    if (!style) {
      var parent = document.head || document.documentElement;
      if (!parent) return;
      style = document.createElement("style");
      style.id = id;
      parent.appendChild(style);
    }
    if (style.textContent !== text) style.textContent = text;
  }

  window.__sonaltoStyle = { toolbarRule: TOOLBAR_RULE, ensure: ensure };
})();
