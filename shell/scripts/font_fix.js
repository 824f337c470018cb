// The service asks for the macOS system fonts, which a Linux desktop does not have; without these
// aliases the browser falls back family by family and the page renders in a serif or a mix.
(function () {
  "use strict";
  var ID = "nimbus-win-font-fix";
  if (!window.__sonaltoStyle) return;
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
  // The desktop's interface face, as the program read it from the desktop's settings: the
  // engines' own ideas of it differ. Controls and headings too, which the engines' own style
  // sheets give faces of their own (a serif one for buttons, in one of them).
  var family = window.__sonaltoInterfaceFont;
  var stack = "system-ui,sans-serif";
  if (typeof family === "string" && family) {
    stack = '"' + family.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, " ") + '",' + stack;
  }
  css += "html,body,p,span,div,li,td,th,a,label,legend,h1,h2,h3,h4,h5,h6," +
    "button,input,select,option,optgroup,textarea,[contenteditable],.ck-content,.ProseMirror" +
    "{font-family:" + stack + " !important;}";

  function inject() {
    window.__sonaltoStyle.ensure(ID, css);
  }

  inject();
  if (!window.__nimbusWinFontFix) {
    window.__nimbusWinFontFix = true;
    // At document start there may be nothing to hold the style yet; try again once parsed.
    document.addEventListener("DOMContentLoaded", inject);
  }
})();
