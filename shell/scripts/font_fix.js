// The service asks for the macOS system fonts, which a Linux desktop does not have; without these
// aliases the browser falls back family by family and the page renders in a serif or a mix.
(function () {
  "use strict";
  var ID = "nimbus-win-font-fix";
  var TEXT_SRC = 'local("Cantarell"),local("Noto Sans"),local("DejaVu Sans")';
  var FAMILIES = [
    "-apple-system", "BlinkMacSystemFont", "SF Pro Text", "SF Pro Display", "SF Pro",
    "SFNS Text", "SFNSDisplay", ".SF NS Text", ".SF NS Display", "Helvetica Neue"
  ];
  var css = "";
  for (var i = 0; i < FAMILIES.length; i++) {
    css += '@font-face{font-family:"' + FAMILIES[i] + '";src:' + TEXT_SRC + ";}";
  }
  css += '@font-face{font-family:"Apple Color Emoji";src:local("Noto Color Emoji");}';
  css += "html,body,p,span,div,li,td,th,input,textarea,[contenteditable],.ck-content,.ProseMirror" +
    '{font-family:system-ui,"Cantarell","Noto Sans","DejaVu Sans",sans-serif !important;}';

  function inject() {
    var style = document.getElementById(ID);
    if (!style) {
      var parent = document.head || document.documentElement;
      if (!parent) return;
      style = document.createElement("style");
      style.id = ID;
      parent.appendChild(style);
    }
    style.textContent = css;
  }

  inject();
  if (!window.__nimbusWinFontFix) {
    window.__nimbusWinFontFix = true;
    // At document start there may be nothing to hold the style yet; try again once parsed.
    document.addEventListener("DOMContentLoaded", inject);
  }
})();
